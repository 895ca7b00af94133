# The host side's Windows pieces and their tests in the MinGW-w64 build
# (toolchains/windows-mingw.cmake includes this at project()): the Win32
# platform library (host/src/platform/win32) and tests/win32_host, with
# testing on. They come before the rest of the project is defined, so they
# set what they need themselves (C++ standard, output folders) and refer to
# the project's targets (vorn_warnings, vorn_framework) by name only.
include_guard(GLOBAL)
enable_testing()
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../host/src/platform/win32 ${CMAKE_BINARY_DIR}/host/platform/win32)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tests/win32_host ${CMAKE_BINARY_DIR}/tests/win32_host)
