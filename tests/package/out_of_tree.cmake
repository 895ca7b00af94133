# Installs the built kit into a fresh prefix and builds a project outside the
# kit's tree against it, as a component author does:
#
#   cmake -DKIT_BUILD_DIR=... -DPROJECT_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         [-DBUILD_TYPE=...] [-DKIT_FLAGS=initial cache] [-DTOOLCHAIN=windows-x86]
#         -DEXPECT=module|tests|link-error [-DMODULE=name] [-DPLAYER=command]
#         [-DPLAYER_AFTER=arguments] [-DPLAYER_MATCH=patterns]
#         [-DINFO_MATCH=patterns] [-DINFO_HOST=vorn-host] -P out_of_tree.cmake
#
# EXPECT module      the build makes the one module MODULE, exporting the
#                    factory alone; a DLL has the kit's DLLs (bin/*.dll: the
#                    string library it imports) beside it, copied there by
#                    its build, where Windows looks for its imports; with PLAYER, the command
#                    PLAYER... <module> PLAYER_AFTER... (lists) must then exit
#                    0 with output matching each of PLAYER_MATCH; with
#                    INFO_MATCH, vorn-host --info as for EXPECT tests
# EXPECT tests       the build succeeds and the project's own ctest tests
#                    pass, each leaving a well-formed JUnit report; with
#                    INFO_MATCH (a list of regular expressions), vorn-host
#                    --info on the module matches each of them (INFO_HOST,
#                    by default the installed kit's vorn-host)
# EXPECT link-error  the build fails, saying in one line that the component
#                    uses the C++ standard library
# EXPECT refused     the configuration fails: the package says it was built
#                    for another platform or pointer size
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
  string(REGEX REPLACE "\n *" " " flat "${output}")
  # The kit's own message (the same pointer size, another platform), or
  # CMake's when the version file refuses the pointer size.
  if(NOT flat MATCHES "this kit \\([^)]*\\) was built for [A-Za-z]+, (32|64)-bit, and the project is configured for Windows"
     AND NOT flat MATCHES "considered but not accepted: +[^ ]*VornScriptKitConfig.cmake, version: [0-9.]+ \\((32|64)bit\\)")
    fail("the failed configuration does not say why:\n${output}")
  endif()
  message(STATUS "refused as it should be: ${CMAKE_MATCH_0}")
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
  if(NOT output MATCHES "100% tests passed, 0 tests failed out of [1-9]")
    fail("the project ran no test:\n${output}")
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
    file(GLOB modules ${build}/*.so)
    check_info(${modules})
  endif()
  return()
endif()

# EXPECT module
file(GLOB modules ${build}/*.so ${build}/*.dll)
# The kit's DLLs are copied beside a Windows module by its build.
file(GLOB kit_dll_names RELATIVE ${prefix}/bin ${prefix}/bin/*.dll)
foreach(dll IN LISTS kit_dll_names)
  list(REMOVE_ITEM modules ${build}/${dll})
endforeach()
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
  file(GLOB kit_dlls ${prefix}/bin/*.dll)
  if(NOT kit_dlls)
    fail("the installed kit has no DLL in ${prefix}/bin (the string library vorn_string.dll belongs there)")
  endif()
  foreach(dll IN LISTS kit_dll_names)
    if(NOT EXISTS ${build}/${dll})
      fail("the build did not put the kit's ${dll} beside ${MODULE}.dll (Windows looks for its imports there)")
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
