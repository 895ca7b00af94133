# vorn_add_scenario_test(NAME <name> MODULE <target-or-file>
#                        [SCENARIOS <files-or-folders>...] [PANELS <dir>]
#                        [SCENARIOS_AS_GIVEN <paths>...]
#                        [RANDOM <events> SEED <seed> [COMMANDS <a,b,...>]]
#                        [EXPECT <file>]
#                        [EXIT <code>] [MATCH <regex>...] [NOMATCH <regex>...]
#                        [PRINTABLE] [GOLDEN <file>]
#                        [ARGS <further vorn-host arguments>...]
#                        [HOST <command>...])
#
# Registers a ctest test <name> that plays the module in vorn-host: the
# scenarios, then, with RANDOM, that many random events from SEED. It runs
# from the project's source folder, so the paths in transcripts and reports
# are relative and stable, and writes a JUnit report for CI beside the test's
# output in the build tree: <build dir>/<name>.junit.xml (<name>.out holds the
# transcript; no report when ARGS names --junit or --info itself).
# SCENARIOS_AS_GIVEN are handed to vorn-host as written, after SCENARIOS (a
# path in a form of its own, such as a Windows one with backslashes, which SCENARIOS
# would make relative in CMake's form).
#
# A scenario states what its run must give in header lines: the comment lines
# at its top, before its first other line, of these forms (other comment
# lines are left alone; an expect- line of another form fails the test):
#   # expect-exit: <code>          vorn-host exits with this code
#   # expect-output: <regex>       the output matches (as MATCH below)
#   # expect-no-output: <regex>    the output does not match (as NOMATCH)
#   # expect-printable             as PRINTABLE below
# A regular expression is CMake's, written as it is but that \n, \r and \t
# stand for a newline, a carriage return and a tab (\\ stays a backslash
# escaped for the expression: \\n matches a backslash and an n), matched
# with a Windows vorn-host's \r\n line ends read as \n. They are
# read when the test runs, from the first of SCENARIOS that is a file, or from
# EXPECT <file> (a file of such lines alone, for a run that plays no scenario
# file: RANDOM, --info, or a run about several scenarios together). They add
# to the arguments below. The test passes when:
#   EXIT    vorn-host exits with this code (expect-exit's, else 0 when not
#           given: every expectation held and every ledger was clean; EXIT
#           and an expect-exit that differ fail the test)
#   MATCH   each regular expression matches the output (stderr, then stdout,
#           so that $ is the end of stdout)
#   NOMATCH   no regular expression of these matches the output
#   PRINTABLE neither stream holds a control byte but newline (C0, DEL, C1)
#             or a byte that is never UTF-8 (0xC0, 0xC1, 0xF5 to 0xFF)
#   GOLDEN  stdout equals this file; run the tests with VORN_UPDATE_GOLDEN=1
#           in the environment to write it instead
#
# vorn-host is HOST when given (a command of one or more words, e.g. wine and
# a vorn-host.exe), else the kit's own target inside the kit's tree (run by
# the build's CMAKE_CROSSCOMPILING_EMULATOR in a cross build), the installed one
# (vorn::vorn-host) outside it. A windows-x86 kit carries none: there the
# first of
#   VORN_HOST_PROGRAM   a vorn-host named (cache variable)
#   VORN_HOST_KIT       an installed Linux kit's prefix: its bin/vorn-host
#   PATH                the first vorn-host on it
# plays the DLL (a Linux vorn-host, under wine). With none of them the project
# still configures: one configure message says so, and each scenario test is
# added disabled, so ctest lists it as not run ("Disabled") and passes, and
# JUnit shows it skipped. VORN_HOST_REQUIRED=ON makes that a configure error.
#
# A test that plays a Windows DLL (a MODULE whose file ends in .dll) runs wine:
# it gets the build's own wine prefix and waits for it to be made
# (vorn_wine_session below), so that no test is charged wine's first start
# and no run touches the user's own prefix.
set(VORN_HOST_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_run.cmake CACHE INTERNAL "")
set(VORN_WINE_SESSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/wine_session.sh CACHE INTERNAL "")

# vorn_wine_session(<variable>)
#
# The build's wine session, for the tests that run wine: the prefix
# ${CMAKE_BINARY_DIR}/wine-prefix, made (once per build) and its server
# started by the test vorn.wine_start before them, the server ended by
# vorn.wine_stop after them: the fixture vorn_wine (wine_session.sh).
# Registered once per build, whoever asks first. Sets <variable> to the
# ENVIRONMENT a test joins it with (WINEPREFIX); the test also needs
# FIXTURES_REQUIRED vorn_wine.
function(vorn_wine_session out)
  set(prefix ${CMAKE_BINARY_DIR}/wine-prefix)
  get_property(made GLOBAL PROPERTY _VORN_WINE_SESSION)
  if(NOT made)
    set_property(GLOBAL PROPERTY _VORN_WINE_SESSION ON)
    add_test(NAME vorn.wine_start COMMAND sh ${VORN_WINE_SESSION_SCRIPT} start)
    add_test(NAME vorn.wine_stop COMMAND sh ${VORN_WINE_SESSION_SCRIPT} stop)
    set_tests_properties(vorn.wine_start PROPERTIES FIXTURES_SETUP vorn_wine TIMEOUT 300)
    set_tests_properties(vorn.wine_stop PROPERTIES FIXTURES_CLEANUP vorn_wine)
    set_tests_properties(vorn.wine_start vorn.wine_stop PROPERTIES
      ENVIRONMENT "WINEPREFIX=${prefix};WINEDEBUG=-all")
  endif()
  set(${out} "WINEPREFIX=${prefix}" PARENT_SCOPE)
endfunction()

# Sets <out> to the vorn-host command, or to "" when there is none (a
# windows-x86 kit, and no vorn-host given or found), said once per build.
function(_vorn_scenario_host out)
  if(TARGET vorn-host AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out} "${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:vorn-host>" PARENT_SCOPE)
  elseif(TARGET vorn-host)
    set(${out} "$<TARGET_FILE:vorn-host>" PARENT_SCOPE)
  elseif(TARGET vorn::vorn-host)
    set(${out} "$<TARGET_FILE:vorn::vorn-host>" PARENT_SCOPE)
  else()
    set(VORN_HOST_KIT "" CACHE PATH "An installed Linux kit whose bin/vorn-host plays this build's modules")
    set(hints "")
    if(VORN_HOST_KIT)
      set(hints HINTS ${VORN_HOST_KIT}/bin NO_CMAKE_FIND_ROOT_PATH)
    endif()
    find_program(VORN_HOST_PROGRAM vorn-host ${hints}
      DOC "The vorn-host that plays this build's modules (a windows-x86 kit carries none)")
    if(VORN_HOST_PROGRAM)
      set(${out} "${VORN_HOST_PROGRAM}" PARENT_SCOPE)
      return()
    endif()
    set(text "vorn_add_scenario_test: no vorn-host to play the modules (this kit carries none, "
             "set VORN_HOST_PROGRAM to one, or VORN_HOST_KIT to an installed Linux kit, or put one on PATH): "
             "the scenario tests are added disabled")
    string(CONCAT text ${text})
    if(VORN_HOST_REQUIRED)
      message(FATAL_ERROR " ${text} (VORN_HOST_REQUIRED is on)")
    endif()
    get_property(said GLOBAL PROPERTY _VORN_NO_HOST_SAID)
    if(NOT said)
      set_property(GLOBAL PROPERTY _VORN_NO_HOST_SAID ON)
      message(STATUS "${text}")
    endif()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

function(vorn_add_scenario_test)
  cmake_parse_arguments(arg "PRINTABLE" "NAME;MODULE;PANELS;RANDOM;SEED;COMMANDS;EXIT;GOLDEN;EXPECT"
                        "SCENARIOS;SCENARIOS_AS_GIVEN;MATCH;NOMATCH;ARGS;HOST" ${ARGN})
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorn_add_scenario_test: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_NAME OR NOT arg_MODULE)
    message(FATAL_ERROR "vorn_add_scenario_test needs NAME and MODULE")
  endif()
  if(DEFINED arg_RANDOM)
    if(NOT arg_RANDOM MATCHES "^[0-9]+$" OR NOT arg_SEED MATCHES "^[0-9]+$")
      message(FATAL_ERROR "vorn_add_scenario_test(${arg_NAME}): RANDOM needs a number of events and "
                          "SEED a number (a test plays the same events every time)")
    endif()
  elseif(DEFINED arg_SEED OR DEFINED arg_COMMANDS)
    message(FATAL_ERROR "vorn_add_scenario_test(${arg_NAME}): SEED and COMMANDS belong to RANDOM")
  endif()
  if(TARGET ${arg_MODULE})
    set(module "$<TARGET_FILE:${arg_MODULE}>")
    get_target_property(suffix ${arg_MODULE} SUFFIX)
    if(NOT suffix)
      set(suffix ${CMAKE_SHARED_MODULE_SUFFIX})
    endif()
    string(TOLOWER "${suffix}" suffix)
    set(plays_dll OFF)
    if(suffix STREQUAL ".dll")
      set(plays_dll ON)
    endif()
  else()
    set(module "${arg_MODULE}")
    set(plays_dll OFF)
    if(arg_MODULE MATCHES "\\.[dD][lL][lL]$")
      set(plays_dll ON)
    endif()
  endif()
  if(arg_HOST)
    set(host ${arg_HOST})
  else()
    _vorn_scenario_host(host)
  endif()
  set(disabled OFF)
  if(host STREQUAL "")
    set(disabled ON)
    set(host vorn-host)
  endif()
  list(JOIN host "$<SEMICOLON>" host)

  set(host_args ${arg_ARGS})
  if(NOT "--junit" IN_LIST arg_ARGS AND NOT "--info" IN_LIST arg_ARGS)
    list(APPEND host_args --junit ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.junit.xml)
  endif()
  if(arg_PANELS)
    get_filename_component(panels ${arg_PANELS} ABSOLUTE)
    file(RELATIVE_PATH panels ${PROJECT_SOURCE_DIR} ${panels})
    if(panels STREQUAL "")
      set(panels .)
    endif()
    list(APPEND host_args --panels ${panels})
  endif()
  if(DEFINED arg_RANDOM)
    list(APPEND host_args --random ${arg_RANDOM} --seed ${arg_SEED})
    if(arg_COMMANDS)
      list(APPEND host_args --commands ${arg_COMMANDS})
    endif()
  endif()
  list(APPEND host_args ${module})
  foreach(scenario IN LISTS arg_SCENARIOS)
    get_filename_component(scenario ${scenario} ABSOLUTE)
    file(RELATIVE_PATH scenario ${PROJECT_SOURCE_DIR} ${scenario})
    list(APPEND host_args ${scenario})
  endforeach()
  list(APPEND host_args ${arg_SCENARIOS_AS_GIVEN})
  list(JOIN host_args "$<SEMICOLON>" host_args)
  list(JOIN arg_MATCH "$<SEMICOLON>" match)
  list(JOIN arg_NOMATCH "$<SEMICOLON>" nomatch)
  # The header lines: EXPECT's, else the first scenario file's.
  set(expect "")
  if(arg_EXPECT)
    get_filename_component(expect ${arg_EXPECT} ABSOLUTE)
    if(NOT EXISTS ${expect})
      message(FATAL_ERROR "vorn_add_scenario_test(${arg_NAME}): EXPECT ${arg_EXPECT}: no such file")
    endif()
  else()
    foreach(scenario IN LISTS arg_SCENARIOS)
      get_filename_component(scenario ${scenario} ABSOLUTE)
      if(EXISTS ${scenario} AND NOT IS_DIRECTORY ${scenario})
        set(expect ${scenario})
      endif()
      break()
    endforeach()
  endif()
  set(golden "")
  if(arg_GOLDEN)
    get_filename_component(golden ${arg_GOLDEN} ABSOLUTE)
  endif()
  add_test(NAME ${arg_NAME}
    COMMAND ${CMAKE_COMMAND}
      "-DHOST=${host}"
      "-DARGS=${host_args}"
      "-DEXIT=${arg_EXIT}"
      "-DEXPECT=${expect}"
      "-DMATCH=${match}"
      "-DNOMATCH=${nomatch}"
      "-DPRINTABLE=${arg_PRINTABLE}"
      "-DGOLDEN=${golden}"
      "-DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.out"
      -P ${VORN_HOST_CHECK_SCRIPT}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  if(disabled)
    set_tests_properties(${arg_NAME} PROPERTIES DISABLED ON)
    return()
  endif()
  if(plays_dll OR host MATCHES "wine")
    vorn_wine_session(wine_env)
    set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED vorn_wine ENVIRONMENT "${wine_env}")
  endif()
endfunction()
