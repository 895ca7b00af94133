// Names the frames of a stack the relay captured: each frame in the loaded
// module, in a module beside it (a library it brought along, such as
// vorn_string), or in a system library (/lib, /usr/lib) gets its function and source file:line from the module's
// debug information (a .so built with -g, a DLL with its PDB beside it),
// read by llvm-symbolizer (VORN_SYMBOLIZER when it names a program, else
// llvm-symbolizer or llvm-symbolizer-14 on PATH). Frames in other modules,
// and frames of a module without debug information, keep their module and
// offset. The module names come from the child: only files in the loaded
// module's own folder and the system's library folders are ever read.
#pragma once

#include <string>
#include <vector>

#include "boundary/stack_trace.h"

namespace vorn_host {
namespace relay {

struct symbolizer_settings {
    std::string module_in_child;  // the loaded module's path, as the relay named it
    std::string module_here;      // the same file, as vorn-host reads it
    bool windows = false;         // a PE module (relative addresses, names case-blind)
};

// Fills in function, file and line where it can. When no symbolizer is
// found, says so once on standard error and leaves the offsets.
void name_frames(std::vector<stack_frame>& stack, const symbolizer_settings& s);

// The symbolizer program, or empty when there is none.
std::string find_symbolizer();

// Reads llvm-symbolizer's answer for count addresses (its LLVM output
// style, without inlined frames: a function line, a file:line:column line,
// a blank line, each) into the frames; "??" is not known.
void read_symbolizer_output(const std::string& output, std::vector<stack_frame*>& frames);

}  // namespace relay
}  // namespace vorn_host
