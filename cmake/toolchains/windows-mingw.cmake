# 32-bit Windows with the GNU C++ ABI, cross-built on Linux with MinGW-w64:
# the host side (vorn-host's Windows pieces and their tests), which may use the
# C++ standard library. Programs link libgcc and libstdc++ statically, so an
# .exe runs under wine (or on Windows) with no DLL beside it.
#
# The modules a panel host loads come from toolchains/windows-x86.cmake: hosts
# are Visual Studio programs, and a GNU-ABI class does not fit their vtable
# layout (host/src/boundary/msvc_abi.h is how the host side reaches an
# MSVC-ABI module). The top-level project still builds the component side
# here too, with the GNU ABI: those DLLs are for no panel host.
#
# Tests run under wine (CMAKE_CROSSCOMPILING_EMULATOR).
#
# Tools: g++-mingw-w64-i686, wine (Debian).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(VORN_MINGW_PREFIX "i686-w64-mingw32" CACHE STRING "Target prefix of the MinGW-w64 tools")
set(VORN_MINGW_ROOT "/usr/${VORN_MINGW_PREFIX}" CACHE PATH "MinGW-w64 i686 root")

# The posix thread model (winpthreads, linked statically below): std::thread,
# std::mutex and std::condition_variable are there, as the host side uses them.
set(CMAKE_C_COMPILER ${VORN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VORN_MINGW_PREFIX}-windres)

# No libgcc_s_dw2-1.dll, libstdc++-6.dll or libwinpthread-1.dll beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH ${VORN_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VORN_WINE NAMES wine)
if(VORN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_WINE})
endif()
