/*
 * Gives the POSIX answers for the command line; paths pass unchanged, since a backslash is an
 * ordinary file name character there.
 */
#include "cli/this_system.h"

#include <unistd.h>

namespace vorn_host {
namespace this_system {

std::string slashed(std::string path) { return path; }

bool is_terminal(int fd) { return isatty(fd) == 1; }

std::string no_serve() { return "this vorn-host is built without serve"; }

std::string nothing_to_play() {
    return "give a scenario, a folder of scenarios or --random N (or run at a terminal for a prompt)";
}

}  // namespace this_system
}  // namespace vorn_host
