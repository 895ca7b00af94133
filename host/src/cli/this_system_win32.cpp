/*
 * Gives the Windows answers for the command line: backslashes in paths become "/", no descriptor
 * counts as a terminal, and the usage texts name what vorn-host.exe lacks.
 */
#include "cli/this_system.h"

#include <algorithm>

namespace vorn_host {
namespace this_system {

std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool is_terminal(int) { return false; }

std::string no_serve() {
    return "vorn-host.exe has no serve: run vorn-host serve on Linux, which plays the DLL under wine";
}

std::string nothing_to_play() {
    return "give a scenario, a folder of scenarios or --random N (vorn-host.exe has no prompt)";
}

}  // namespace this_system
}  // namespace vorn_host
