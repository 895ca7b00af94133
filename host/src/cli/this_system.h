// What the command line does differently on each system: this_system_posix.cpp,
// this_system_win32.cpp (vorn-host.exe).
#pragma once

#include <string>

namespace vorn_host {
namespace this_system {

// A path the host builds (a scenario in a folder, the panel folder handed
// to the factory, which the component joins with "/"), with one separator:
// on Windows every backslash is "/", which names the same file there.
std::string slashed(std::string path);

// Whether the descriptor (0, 1, 2) is a terminal; vorn-host.exe has no
// prompt and no progress line, so never there.
bool is_terminal(int fd);

// The usage error for "serve" in a vorn-host built without it.
std::string no_serve();

// The usage error for a run given nothing to play and no terminal.
std::string nothing_to_play();

}  // namespace this_system
}  // namespace vorn_host
