// The global allocation operators, on the C heap, for code built without the
// MSVC runtime. Objects of this project bring class-level operators; these
// serve what the compiler refers to on its own, such as the vector deleting
// destructor of an exported polymorphic class (operator delete[]). Failure
// yields null, never a throw.
#include <stddef.h>
#include <stdlib.h>

void* operator new(size_t size) noexcept { return malloc(size != 0 ? size : 1); }
void* operator new[](size_t size) noexcept { return malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
