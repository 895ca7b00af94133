#include "boundary/in_process_guard.h"

// The Windows side of the in-process guard. A crash ends vorn-host.exe with
// the exception's code, as a debugger sees it; the last resort is a thread
// that ends the process when closing the run hangs.
#include <windows.h>

#include <thread>

namespace vorn_host {

namespace in_process_platform {

void arm(in_process_guard*) {}

void disarm() {}

void on_quick_exit(void (*)()) {}

void last_resort(unsigned seconds) {
    std::thread([seconds] {
        Sleep(seconds * 1000);
        TerminateProcess(GetCurrentProcess(), 3);
    }).detach();
}

void end_process(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    for (;;) Sleep(1000);
}

}  // namespace in_process_platform

}  // namespace vorn_host
