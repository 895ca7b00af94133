# 32-bit Linux (i386) on an x86-64 Linux machine with Debian's multilib GCC
# (g++-multilib): the record layouts of the host protocol are those of a 32-bit
# build, so the layout checks in the headers are in force here.
#
# GoogleTest for i386 comes from Debian's multiarch package libgtest-dev:i386
# (dpkg --add-architecture i386), found in /usr/lib/i386-linux-gnu.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Packages (find_package) and libraries from the i386 multiarch folders.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
