# vorn_add_scenario_test(NAME name MODULE target-or-file SCENARIOS files...
#                        [PANELS dir] [EXIT code] [MATCH regex...] [GOLDEN file]
#                        [ARGS extra vorn-host arguments...])
#
# Registers a test that plays the scenarios with vorn-host from the project's
# source folder (so paths in transcripts are relative and stable) and checks:
#   EXIT    the exit code (0 when not given)
#   MATCH   regular expressions that must each match the output (stdout and
#           stderr together, stderr first, so that $ is the end of stdout)
#   GOLDEN  a file the stdout must equal; run the tests with
#           VORN_UPDATE_GOLDEN=1 in the environment to write it instead.
set(VORN_HOST_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_run.cmake CACHE INTERNAL "")

function(vorn_add_scenario_test)
  cmake_parse_arguments(arg "" "NAME;MODULE;PANELS;EXIT;GOLDEN" "SCENARIOS;MATCH;ARGS" ${ARGN})
  if(NOT arg_NAME OR NOT arg_MODULE)
    message(FATAL_ERROR "vorn_add_scenario_test needs NAME and MODULE")
  endif()
  if(TARGET ${arg_MODULE})
    set(module "$<TARGET_FILE:${arg_MODULE}>")
  else()
    set(module "${arg_MODULE}")
  endif()
  set(host_args ${arg_ARGS})
  if(arg_PANELS)
    file(RELATIVE_PATH panels ${PROJECT_SOURCE_DIR} ${arg_PANELS})
    list(APPEND host_args --panels ${panels})
  endif()
  list(APPEND host_args ${module})
  foreach(scenario IN LISTS arg_SCENARIOS)
    get_filename_component(scenario ${scenario} ABSOLUTE)
    file(RELATIVE_PATH scenario ${PROJECT_SOURCE_DIR} ${scenario})
    list(APPEND host_args ${scenario})
  endforeach()
  if(NOT DEFINED arg_EXIT)
    set(arg_EXIT 0)
  endif()
  list(JOIN host_args "$<SEMICOLON>" host_args)
  list(JOIN arg_MATCH "$<SEMICOLON>" match)
  set(golden "")
  if(arg_GOLDEN)
    get_filename_component(golden ${arg_GOLDEN} ABSOLUTE)
  endif()
  add_test(NAME ${arg_NAME}
    COMMAND ${CMAKE_COMMAND}
      "-DHOST=$<TARGET_FILE:vorn-host>"
      "-DARGS=${host_args}"
      "-DEXIT=${arg_EXIT}"
      "-DMATCH=${match}"
      "-DGOLDEN=${golden}"
      "-DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.out"
      -P ${VORN_HOST_CHECK_SCRIPT}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()
