# 32-bit Windows with the MSVC C++ ABI, cross-built on Linux with LLVM:
# clang-cl compiles, lld-link links, llvm-rc compiles the version resources.
#
# Hosts are Visual Studio programs, so modules must use the MSVC C++ ABI (vtable
# layout, name mangling, calling conventions); a GCC-ABI (MinGW) module would
# not fit. The C runtime is the system's msvcrt.dll, reached through the
# MinGW-w64 headers and import libraries (Debian: mingw-w64-i686-dev). No MSVC
# runtime library exists here, so the build supplies the little of it that the
# code needs (DLL and program startup, see VornWin32Runtime.cmake).
#
# Tests run under wine (CMAKE_CROSSCOMPILING_EMULATOR).
#
# Tools: clang-tools-14, lld-14, llvm-14, mingw-w64-i686-dev, wine (Debian).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(VORN_LLVM_SUFFIX "-14" CACHE STRING "Suffix of the LLVM tool names (clang-cl-14, ...)")
set(VORN_MINGW_ROOT "/usr/i686-w64-mingw32" CACHE PATH
    "MinGW-w64 i686 root: include/ (Windows and C runtime headers), lib/ (import libraries)")

set(CMAKE_C_COMPILER clang-cl${VORN_LLVM_SUFFIX})
set(CMAKE_CXX_COMPILER clang-cl${VORN_LLVM_SUFFIX})
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link${VORN_LLVM_SUFFIX})
set(CMAKE_AR llvm-lib${VORN_LLVM_SUFFIX})
set(CMAKE_RC_COMPILER llvm-rc${VORN_LLVM_SUFFIX})
set(CMAKE_MT llvm-mt${VORN_LLVM_SUFFIX})

# No MSVC runtime: the kit links its own startup into every DLL and program;
# it builds it in its own tree (VornWin32Runtime.cmake) and installs it as
# vorn::win32_runtime, which vorn_add_component links outside the tree (this
# file is installed with the kit as lib/cmake/VornScriptKit/toolchains/).
set(VORN_WIN32_NO_CRT ON)
set(CMAKE_PROJECT_vorn_script_kit_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../VornWin32Runtime.cmake)

# Compile flags. Cache entries, because the platform's *_FLAGS_INIT (with /EHsc)
# would otherwise come after ours and win.
#   /GR- /EHs-c-       no RTTI, no exceptions (type_info, unwinding need the runtime)
#   /GS-               no security cookie (its check lives in the runtime)
#   /Zl                no default-library directives (libcmt.lib does not exist)
#   /Zc:threadSafeInit- local statics without the runtime's guard functions
#   -D_X86_            winnt.h needs the architecture spelled out
#   -D__USE_MINGW_ANSI_STDIO=0  printf and friends from msvcrt.dll, not MinGW's own
#   -fgnuc-version     the MinGW headers rely on GNU C extensions
set(_vorn_win_flags
    "/DWIN32 /D_WINDOWS /GR- /EHs-c- /GS- /Zl /Zc:threadSafeInit- -D_X86_ -D__USE_MINGW_ANSI_STDIO=0 -fgnuc-version=4.2.1 -imsvc ${VORN_MINGW_ROOT}/include")
set(CMAKE_C_FLAGS "${_vorn_win_flags}" CACHE STRING "C compiler flags")
set(CMAKE_CXX_FLAGS "${_vorn_win_flags}" CACHE STRING "C++ compiler flags")
unset(_vorn_win_flags)
# No /MD or /MT: the runtime is msvcrt.dll through the import libraries below.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

# Link flags. /safeseh:no because the MinGW import libraries carry no SafeSEH
# tables; no manifests (nothing here needs side-by-side assemblies).
set(_vorn_win_link "/machine:x86 /safeseh:no /manifest:no /libpath:${VORN_MINGW_ROOT}/lib")
set(CMAKE_EXE_LINKER_FLAGS "${_vorn_win_link}" CACHE STRING "Program link flags")
set(CMAKE_SHARED_LINKER_FLAGS "${_vorn_win_link}" CACHE STRING "DLL link flags")
set(CMAKE_MODULE_LINKER_FLAGS "${_vorn_win_link}" CACHE STRING "Module link flags")
unset(_vorn_win_link)
# The C runtime (msvcrt.dll), the few MinGW helpers its headers call into, and
# kernel32.dll: what every binary links.
set(CMAKE_C_STANDARD_LIBRARIES "libmsvcrt.a libmingwex.a libkernel32.a" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "libmsvcrt.a libmingwex.a libkernel32.a" CACHE STRING "")

# Test links of the compiler checks would need the startup: check static libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Headers and libraries come from the MinGW root only. Packages are looked for
# there first, then where CMAKE_PREFIX_PATH (and the rest of find_package's
# search) says: an installed windows-x86 kit lives outside the MinGW root
# (its package refuses a build for another platform).
set(CMAKE_FIND_ROOT_PATH ${VORN_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Programs built here run under wine.
find_program(VORN_WINE NAMES wine)
if(VORN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_WINE})
endif()
