# Installs the built kit into a fresh prefix, builds a component against it
# from outside the kit's tree, and checks the module it makes.
#
# -DKIT_BUILD_DIR=... -DCOMPONENT_SOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
# [-DKIT_FLAGS=initial cache with the kit's compilers and flags]
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/kit)
set(build ${WORK_DIR}/build)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${KIT_BUILD_DIR} --prefix ${prefix})
if(NOT BUILD_TYPE)
  set(BUILD_TYPE Release)
endif()
set(initial_cache)
if(KIT_FLAGS)
  set(initial_cache -C ${KIT_FLAGS})
endif()
run(${CMAKE_COMMAND} ${initial_cache} -S ${COMPONENT_SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${build})

file(GLOB modules ${build}/*.so ${build}/*.dll)
list(LENGTH modules count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one module in ${build}, found: ${modules}")
endif()

find_program(NM nm)
if(NM AND modules MATCHES "\\.so$")
  run(${NM} -D --defined-only ${modules})
  string(STRIP "${last_output}" exports)
  if(NOT exports MATCHES "^[0-9a-f]+ T load_vorn_client_script$")
    message(FATAL_ERROR "the module must export the factory alone, exports:\n${exports}")
  endif()
endif()
message(STATUS "built ${modules} against the installed kit")
