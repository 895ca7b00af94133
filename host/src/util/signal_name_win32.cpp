#include "util/signal_name.h"

namespace vorn_host {

// Windows ends a process with an exception code, not a signal: a number here
// is told as it is.
std::string signal_name(int signal) { return "signal " + std::to_string(signal); }

}  // namespace vorn_host
