// Windows has no sandbox of isolation/sandbox.h: a relay there runs in a
// job object of its own (child_process_win32.cpp), nothing more.
#include "isolation/sandbox.h"

namespace vorn_host {

void harden_self() {}

bool sandbox_available(const std::string&, std::string& why) {
    why = "Windows has no sandbox for the relay (its job object only)";
    return false;
}

}  // namespace vorn_host
