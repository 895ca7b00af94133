// A signal that ended a process, by its name (signal_name_posix.cpp,
// signal_name_win32.cpp).
#pragma once

#include <string>

namespace vorn_host {

// "SIGSEGV" for 11, and so on; "signal N" for one without a name here.
std::string signal_name(int signal);

}  // namespace vorn_host
