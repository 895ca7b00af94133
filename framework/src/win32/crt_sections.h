// Static initialization of a binary built without the MSVC runtime.
//
// The compiler puts a pointer to each static initializer in a section .CRT$XCU
// (C++) or .CRT$XIU (C); the linker sorts sections of one name by the part
// after "$", so markers in $XCA/$XCZ and $XIA/$XIZ bound the two tables.
#pragma once

// Runs the C and then the C++ initializers of this binary, in link order;
// false when a C initializer failed (nonzero result).
bool vorn_win32_run_initializers();
