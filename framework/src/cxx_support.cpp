// What compiled C++ needs from a language runtime, supplied here so that a
// component module links with the C driver and never loads a C++ runtime into
// its host. (The MSVC C runtime brings its own _purecall.)
#if !defined(_WIN32)
#include <stdlib.h>

// Called through a vtable slot of a class whose operation is still pure: a
// virtual call from a constructor or destructor. Nothing sensible can follow.
extern "C" __attribute__((visibility("hidden"))) void __cxa_pure_virtual() { abort(); }
#endif
