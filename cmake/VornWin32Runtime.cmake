# The part of a C/C++ runtime that a build without the MSVC runtime library
# needs (toolchains/windows-x86.cmake includes this file at project()).
#
# The C functions come from msvcrt.dll; what the MSVC runtime library would add
# to each binary is built here once, as vorn_win32_runtime, and linked into
# every DLL, module and program of the project, as the runtime library would
# be. The linker takes from it only what a binary needs: the DLL startup for a
# DLL, the program startup for a program.
#
# The kit installs it (vorn::win32_runtime); vorn_add_component links it into
# a component built outside this tree with the installed toolchain file.
#
# Sources: framework/src/win32/.
set(_vorn_win32_dir ${CMAKE_CURRENT_LIST_DIR}/../framework/src/win32)
add_library(vorn_win32_runtime STATIC
  ${_vorn_win32_dir}/dll_startup.cpp
  ${_vorn_win32_dir}/exe_startup.cpp
  ${_vorn_win32_dir}/crt_init.cpp
  ${_vorn_win32_dir}/exit_list.cpp
  ${_vorn_win32_dir}/cxx_runtime.cpp)
set_target_properties(vorn_win32_runtime PROPERTIES
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
  EXPORT_NAME win32_runtime)
add_library(vorn::win32_runtime ALIAS vorn_win32_runtime)
target_compile_options(vorn_win32_runtime PRIVATE /W4 $<$<BOOL:${VORN_WARNINGS_AS_ERRORS}>:/WX>)
unset(_vorn_win32_dir)

# Links vorn_win32_runtime into every binary target under dir.
function(_vorn_win32_link_runtime dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_link_libraries(${target} PRIVATE vorn_win32_runtime)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _vorn_win32_link_runtime(${subdir})
  endforeach()
endfunction()
# Once the whole project is defined.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vorn_win32_link_runtime ${CMAKE_SOURCE_DIR})
