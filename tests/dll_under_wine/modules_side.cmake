# Included at project() (CMAKE_PROJECT_INCLUDE) by the windows-x86 sub-build
# that tests/dll_under_wine starts: adds the Windows builds of the host's faulty
# test components to that build. It comes before the rest of the project is
# defined, so it refers to the project's targets by name only.
if(NOT PROJECT_NAME STREQUAL "vorn_script_kit")
  return()
endif()
include_guard(GLOBAL)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/modules ${CMAKE_BINARY_DIR}/wine-host-modules)
