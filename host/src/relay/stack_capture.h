// The relay's side of a component's stack: captured in the relay itself,
// where the module runs (not by a debugger from outside, which a sandboxed
// child would refuse), and sent to vorn-host as a stack frame (protocol.h)
// of each frame's module and offset; vorn-host names them
// (relay/stack_symbolizer.h).
//
// POSIX (stack_capture_posix.cpp): a handler of the fatal signals, on an
// alternate signal stack, walks the stack from the interrupted instruction,
// sends it and lets the signal end the process; a handler of
// stack_request_signal() does the same when vorn-host asks, and lets the
// module go on. Only async-signal-safe work happens in them: the message's
// room is reserved beforehand and the channel's send is a copy and a wake.
// Windows (relay_main_win32.cpp): the unhandled-exception filter sends the
// stack with its last word.
#pragma once

#include <csignal>

#include "relay/channel.h"

namespace vorn_host {
namespace relay {

// The signal vorn-host sends the relay for the stack of a call that ran out
// of time (a real-time signal; 0 on Windows, which has none).
inline int stack_request_signal() {
#if defined(SIGRTMIN)
    return SIGRTMIN + 4;
#else
    return 0;
#endif
}

// Installs the handlers in the relay, sending on ch (kept for the process's
// life). Call from the thread that calls into the module.
void capture_stacks(channel& ch);

}  // namespace relay
}  // namespace vorn_host
