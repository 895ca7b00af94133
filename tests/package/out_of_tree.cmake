# Installs the built kit into a fresh prefix and builds a project outside the
# kit's tree against it, as a component author does:
#
#   cmake -DKIT_BUILD_DIR=... -DPROJECT_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         [-DBUILD_TYPE=...] [-DKIT_FLAGS=initial cache] [-DTOOLCHAIN=windows-x86]
#         -DEXPECT=module|tests|link-error [-DMODULE=name] [-DPLAYER=command]
#         [-DPLAYER_AFTER=arguments] [-DPLAYER_MATCH=patterns]
#         [-DINFO_MATCH=patterns] [-DINFO_HOST=vorn-host]
#         [-DHOST_KIT_BUILD_DIR=...] [-DREFUSED_MATCH=pattern] -P out_of_tree.cmake
#
# HOST_KIT_BUILD_DIR a Linux kit's build, installed too (WORK_DIR/host-kit) and
#                    given to the project as VORN_HOST_KIT: its vorn-host
#                    plays the project's DLLs
# EXPECT module      the build makes the one module MODULE, exporting the
#                    factory alone; a DLL finds the kit's DLLs (bin/*.dll: the
#                    string library it imports) beside it, where Windows
#                    looks for its imports, put there by the build (nothing
#                    is copied by hand); with PLAYER, the command
#                    PLAYER... <module> PLAYER_AFTER... (lists) must then exit
#                    0 with output matching each of PLAYER_MATCH; with
#                    INFO_MATCH, vorn-host --info as for EXPECT tests
# EXPECT tests       the build succeeds and the project's own ctest tests
#                    pass, none left out, each leaving a well-formed JUnit
#                    report; a DLL plays as it was built; with
#                    INFO_MATCH (a list of regular expressions), vorn-host
#                    --info on the module matches each of them (INFO_HOST,
#                    by default the installed kit's vorn-host)
# EXPECT link-error  the build fails, saying in one line that the component
#                    uses the C++ standard library
# EXPECT refused     the configuration fails: the package says in one line
#                    that it was built for another platform or pointer size,
#                    matching REFUSED_MATCH, and CMake adds no search report
# EXPECT no-host     a windows-x86 kit and no vorn-host anywhere (none on
#                    PATH): the project configures, saying so in one line,
#                    builds, and its scenario tests are listed as not run
#                    (disabled), ctest passing; then a VORN_HOST_PROGRAM
#                    given, and a vorn-host on PATH, are the tests' host,
#                    and VORN_HOST_REQUIRED=ON makes none a configure error
# EXPECT bad-facts   for each case of bad version facts (BAD_FACTS: a list of
#                    arguments|message pairs, "|" between), a project calling
#                    vorn_add_component(probe probe.cpp <arguments>) fails to
#                    configure with that message; a message of =REGEX instead
#                    means the facts are good: the project configures and the
#                    module's version record matches REGEX
# TOOLCHAIN names a toolchain file of the installed kit (toolchains/NAME.cmake),
# found there as an author finds it, with the kit on CMAKE_PREFIX_PATH.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/kit)
set(build ${WORK_DIR}/build)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; sets result and output (stdout and stderr) in the caller.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(result "${code}" PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
endfunction()
function(must)
  run(${ARGN})
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    fail("failed (${result}): ${command}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()
# Fails unless the output of what (a description) matches each pattern.
function(must_match what output)
  foreach(pattern IN LISTS ARGN)
    if(NOT output MATCHES "${pattern}")
      fail("${what} does not show ${pattern}:\n${output}")
    endif()
  endforeach()
endfunction()
# The version facts and exports, as vorn-host --info reads them from the module.
function(check_info module)
  if(NOT INFO_HOST)
    set(INFO_HOST ${prefix}/bin/vorn-host)
  endif()
  must(${INFO_HOST} --info ${module})
  must_match("vorn-host --info ${module}" "${output}" ${INFO_MATCH})
  message(STATUS "${output}")
endfunction()

must(${CMAKE_COMMAND} --install ${KIT_BUILD_DIR} --prefix ${prefix})
set(host_kit "")
if(HOST_KIT_BUILD_DIR)
  set(host_kit ${WORK_DIR}/host-kit)
  must(${CMAKE_COMMAND} --install ${HOST_KIT_BUILD_DIR} --prefix ${host_kit})
endif()
file(GLOB_RECURSE package_config ${prefix}/*/VornScriptKitConfig.cmake)
if(NOT package_config)
  fail("the installed kit in ${prefix} has no VornScriptKitConfig.cmake")
endif()
list(GET package_config 0 package_config)
get_filename_component(package_dir ${package_config} DIRECTORY)

if(NOT BUILD_TYPE)
  set(BUILD_TYPE Release)
endif()
set(configure ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  set(toolchain ${package_dir}/toolchains/${TOOLCHAIN}.cmake)
  if(NOT EXISTS ${toolchain})
    fail("the installed kit has no toolchain file ${toolchain}")
  endif()
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${toolchain})
elseif(KIT_FLAGS)
  # The component links the kit's static framework: the kit's own compilers
  # and flags (sanitizer builds included).
  list(APPEND configure -C ${KIT_FLAGS})
endif()
if(host_kit)
  list(APPEND configure -DVORN_HOST_KIT=${host_kit})
endif()
if(EXPECT STREQUAL "bad-facts")
  set(n 0)
  foreach(case IN LISTS BAD_FACTS)
    math(EXPR n "${n} + 1")
    string(FIND "${case}" "|" bar)
    string(SUBSTRING "${case}" 0 ${bar} arguments)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${case}" ${bar} -1 expected)
    set(dir ${WORK_DIR}/facts_${n})
    file(WRITE ${dir}/probe.cpp "int probe_unused;\n")
    file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(probe LANGUAGES C CXX)\n"
               "find_package(VornScriptKit 1 REQUIRED)\nvorn_add_component(probe probe.cpp ${arguments})\n")
    list(TRANSFORM configure REPLACE "^${PROJECT_DIR}$" "${dir}" OUTPUT_VARIABLE case_configure)
    list(TRANSFORM case_configure REPLACE "^${build}$" "${dir}/build")
    run(${case_configure})
    if(expected MATCHES "^=(.*)")
      set(pattern "${CMAKE_MATCH_1}")
      file(GLOB record ${dir}/build/probe_version/version_record.cpp)
      if(record)
        file(READ ${record} record)
      endif()
      if(NOT result EQUAL 0 OR NOT record MATCHES "${pattern}")
        fail("vorn_add_component(probe probe.cpp ${arguments}) should configure with a record matching "
             "\"${pattern}\":\n${output}\n${record}")
      endif()
      message(STATUS "accepted: ${arguments}")
      continue()
    endif()
    string(REGEX REPLACE "\n *" " " flat "${output}")
    if(result EQUAL 0 OR NOT flat MATCHES "${expected}")
      fail("vorn_add_component(probe probe.cpp ${arguments}) should fail with \"${expected}\":\n${output}")
    endif()
    message(STATUS "refused: ${arguments}")
  endforeach()
  return()
endif()
if(EXPECT STREQUAL "refused")
  run(${configure})
  if(result EQUAL 0)
    fail("the kit was found for another platform:\n${output}")
  endif()
  # One line, unwrapped: the kit's platform, this build's, and what to use.
  set(line "")
  if(output MATCHES "\n *(VornScriptKit: the kit in [^\n]* is built for [A-Za-z]+ (32|64)-bit, this build is for [A-Za-z]+ (32|64)-bit: [^\n]*)\n")
    set(line "${CMAKE_MATCH_1}")
  endif()
  if(NOT line MATCHES "${REFUSED_MATCH}")
    fail("the failed configuration does not say why in one line matching ${REFUSED_MATCH}:\n${output}")
  endif()
  if(output MATCHES "Could not find a configuration file|considered but not accepted")
    fail("the package's refusal comes with CMake's search report:\n${output}")
  endif()
  message(STATUS "refused as it should be: ${line}")
  return()
endif()
if(EXPECT STREQUAL "no-host")
  # No vorn-host on PATH: the folders that hold one are left out.
  set(path "")
  string(REPLACE ":" ";" dirs "$ENV{PATH}")
  foreach(dir IN LISTS dirs)
    if(NOT EXISTS ${dir}/vorn-host)
      list(APPEND path ${dir})
    endif()
  endforeach()
  list(JOIN path ":" path)
  set(ENV{PATH} "${path}")
  must(${configure})
  string(REGEX MATCHALL "[^\n]*no vorn-host[^\n]*" said "${output}")
  list(LENGTH said count)
  if(NOT count EQUAL 1 OR NOT said MATCHES "^-- vorn_add_scenario_test: no vorn-host to play the modules \\(.*VORN_HOST_PROGRAM.*VORN_HOST_KIT.*\\): the scenario tests are added disabled$")
    fail("the configuration does not say once, in one line, that it has no vorn-host:\n${output}")
  endif()
  message(STATUS "configured and said: ${said}")
  must(${CMAKE_COMMAND} --build ${build})
  get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
  must(${cmake_bin}/ctest --test-dir ${build})
  if(NOT output MATCHES "mute_button.roads[^\n]*Not Run \\(Disabled\\)"
     OR NOT output MATCHES "mute_button.random[^\n]*Not Run \\(Disabled\\)")
    fail("ctest does not list the scenario tests as not run:\n${output}")
  endif()
  message(STATUS "${output}")
  # A vorn-host given, then one on PATH, plays the tests (the command each
  # test runs, as ctest was told it).
  set(fake ${WORK_DIR}/fake-bin/vorn-host)
  file(WRITE ${fake} "#!/bin/sh\nexit 0\n")
  file(CHMOD ${fake} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(WRITE ${WORK_DIR}/given/vorn-host "")
  foreach(case "given|-DVORN_HOST_PROGRAM=${WORK_DIR}/given/vorn-host|${WORK_DIR}/given/vorn-host"
               "on PATH|-UVORN_HOST_PROGRAM|${fake}")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 what)
    list(GET case 1 option)
    list(GET case 2 expected)
    if(what STREQUAL "on PATH")
      set(ENV{PATH} "${WORK_DIR}/fake-bin:${path}")
    endif()
    must(${CMAKE_COMMAND} ${option} ${build})
    if(output MATCHES "no vorn-host")
      fail("with a vorn-host ${what}, the configuration says it has none:\n${output}")
    endif()
    file(READ ${build}/CTestTestfile.cmake tests)
    string(FIND "${tests}" "-DHOST=${expected}\"" at)
    if(at LESS 0 OR tests MATCHES "DISABLED")
      fail("with a vorn-host ${what} (${expected}), the tests do not run it:\n${tests}")
    endif()
    message(STATUS "a vorn-host ${what} plays the tests: ${expected}")
  endforeach()
  set(ENV{PATH} "${path}")
  run(${CMAKE_COMMAND} -UVORN_HOST_PROGRAM -DVORN_HOST_REQUIRED=ON ${build})
  if(result EQUAL 0 OR NOT output MATCHES "\n *vorn_add_scenario_test: no vorn-host [^\n]*\\(VORN_HOST_REQUIRED is on\\)\n")
    fail("with VORN_HOST_REQUIRED=ON and no vorn-host, the configuration does not fail saying why:\n${output}")
  endif()
  message(STATUS "VORN_HOST_REQUIRED=ON without a vorn-host: a configure error")
  return()
endif()
must(${configure})
run(${CMAKE_COMMAND} --build ${build})
set(build_output "${output}")

if(EXPECT STREQUAL "link-error")
  if(result EQUAL 0)
    fail("the component that uses the C++ standard library was built:\n${build_output}")
  endif()
  if(NOT build_output MATCHES "vorn_add_component: [a-z_]+ uses the C\\+\\+ standard library \\([^\n]*\\), which a component cannot link: it may use only the C runtime[^\n]*")
    fail("the failed link does not say why in one line:\n${build_output}")
  endif()
  message(STATUS "the link failed as it should and said: ${CMAKE_MATCH_0}")
  return()
endif()
if(NOT result EQUAL 0)
  fail("the build against the installed kit failed (${result}):\n${build_output}")
endif()

if(EXPECT STREQUAL "tests")
  find_program(CTEST ctest HINTS ${CMAKE_COMMAND}/.. NO_CACHE)
  get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
  run(${cmake_bin}/ctest --test-dir ${build} --output-on-failure)
  if(NOT result EQUAL 0)
    fail("the project's tests failed (${result}):\n${output}")
  endif()
  if(NOT output MATCHES "100% tests passed, 0 tests failed out of [1-9]" OR output MATCHES "did not run")
    fail("the project ran no test, or left some out:\n${output}")
  endif()
  message(STATUS "${output}")
  file(GLOB reports ${build}/*.junit.xml)
  if(NOT reports)
    fail("no JUnit report in ${build}")
  endif()
  foreach(report IN LISTS reports)
    must(python3 -c "import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); \
assert d.getElementsByTagName('testcase'), 'no test case'" ${report})
  endforeach()
  message(STATUS "well-formed JUnit reports: ${reports}")
  if(INFO_MATCH)
    file(GLOB modules ${build}/*.so ${build}/*.dll)
    list(FILTER modules EXCLUDE REGEX "/vorn_[^/]*\\.dll$")
    check_info(${modules})
  endif()
  return()
endif()

# EXPECT module
file(GLOB modules ${build}/*.so ${build}/*.dll)
list(FILTER modules EXCLUDE REGEX "/vorn_[^/]*\\.dll$")
if(NOT modules MATCHES "/${MODULE}\\.(so|dll)$")
  fail("expected the one module ${MODULE} in ${build}, found: ${modules}")
endif()
find_program(OBJDUMP objdump NO_CACHE)
if(modules MATCHES "\\.so$")
  must(nm -D --defined-only ${modules})
  string(STRIP "${output}" exports)
  if(NOT exports MATCHES "^[0-9a-f]+ T load_vorn_client_script$")
    fail("the module must export the factory alone, exports:\n${exports}")
  endif()
elseif(OBJDUMP)
  must(${OBJDUMP} -p ${modules})
  if(NOT output MATCHES "\\[Ordinal/Name Pointer\\] Table\n\t\\[ *[0-9]+\\] load_vorn_client_script\n\n")
    fail("the DLL must export the factory alone, undecorated:\n${output}")
  endif()
endif()
message(STATUS "built ${modules} against the installed kit")
if(modules MATCHES "\\.dll$")
  file(GLOB kit_dlls RELATIVE ${prefix}/bin ${prefix}/bin/*.dll)
  if(NOT kit_dlls)
    fail("the installed kit has no DLL in ${prefix}/bin (the string library vorn_string.dll belongs there)")
  endif()
  foreach(dll IN LISTS kit_dlls)
    if(NOT EXISTS ${build}/${dll})
      fail("the build did not put the kit's ${dll} beside ${modules}")
    endif()
  endforeach()
endif()
if(INFO_MATCH)
  check_info(${modules})
endif()
if(PLAYER)
  must(${PLAYER} ${modules} ${PLAYER_AFTER})
  list(JOIN PLAYER " " player)
  must_match("${player}" "${output}" ${PLAYER_MATCH})
  message(STATUS "${output}")
endif()
