// The exit list of a binary built without the MSVC runtime: the functions
// registered with atexit (static destructors among them), run by the binary's
// own startup, not by msvcrt.dll, so that a DLL runs its own when it is
// unloaded.
#pragma once

// Runs the registered functions, latest first, and empties the list.
void vorn_win32_run_exit_list();
