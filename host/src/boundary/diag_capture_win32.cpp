// Windows: a component's diagnostics are the texts it gives OutputDebugStringA
// (or OutputDebugStringW). Each raises the debugger-output exception
// (DBG_PRINTEXCEPTION_C, the text's length and address as its arguments) in
// the writing thread before anything else sees it; a vectored exception
// handler of the process takes it there and then, while a capture runs, so
// each text lands exactly between the commands of one call, as with the
// standard error capture on POSIX. Outside a capture the text goes on its
// usual way (to a debugger, if one is attached).
//
// Under a debugger the system hands the text to the debugger first and the
// handler never sees it: the relay is not run as a debuggee.
#include "boundary/diag_capture.h"

#include <windows.h>

#include <cstring>

namespace vorn_host {

namespace {

constexpr DWORD debug_text = 0x40010006u;       // DBG_PRINTEXCEPTION_C
constexpr DWORD debug_text_wide = 0x4001000Au;  // DBG_PRINTEXCEPTION_WIDE_C
// Bytes kept of the texts of one drain; the rest is cut.
constexpr size_t capture_limit = 16u << 20;

CRITICAL_SECTION guard;
diag_capture* active = nullptr;  // the capture running, if one is
PVOID handler = nullptr;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if ((r->ExceptionCode != debug_text && r->ExceptionCode != debug_text_wide) || r->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // The length counts the closing NUL; the text is read no further than it
    // or the bound, whichever ends first.
    const size_t length = static_cast<size_t>(r->ExceptionInformation[0]);
    const void* address = reinterpret_cast<const void*>(r->ExceptionInformation[1]);
    if (!address || length == 0) return EXCEPTION_CONTINUE_EXECUTION;
    const size_t most = length - 1 < capture_limit ? length - 1 : capture_limit;
    std::string text;
    if (r->ExceptionCode == debug_text) {
        const char* p = static_cast<const char*>(address);
        text.assign(p, strnlen(p, most));
    } else {
        const wchar_t* p = static_cast<const wchar_t*>(address);
        const int count = static_cast<int>(wcsnlen(p, most));
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, p, count, nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            text.resize(static_cast<size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, p, count, &text[0], bytes, nullptr, nullptr);
        }
    }
    EnterCriticalSection(&guard);
    const bool taken = active != nullptr;
    if (taken) active->append(text);
    LeaveCriticalSection(&guard);
    return taken ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void diag_capture::append(const std::string& text) {
    if (text_.size() >= capture_limit) return;
    text_.append(text, 0, capture_limit - text_.size());
}

diag_capture::diag_capture() {
    static bool ready = [] {
        InitializeCriticalSection(&guard);
        handler = AddVectoredExceptionHandler(1, &on_exception);
        return true;
    }();
    (void)ready;
}

diag_capture::~diag_capture() {
    held_ = false;
    end();
}

void diag_capture::hold() {
    begin();
    held_ = true;
}

void diag_capture::release() {
    held_ = false;
    end();
}

void diag_capture::begin() {
    EnterCriticalSection(&guard);
    if (!active) active = this;
    LeaveCriticalSection(&guard);
}

void diag_capture::end() {
    if (held_) return;
    EnterCriticalSection(&guard);
    if (active == this) active = nullptr;
    LeaveCriticalSection(&guard);
}

void diag_capture::spill() noexcept {
    // The texts are kept in memory, not in a file standard error points at:
    // what was not drained yet goes to standard error as it is.
    if (text_.empty()) return;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text_.data(), static_cast<DWORD>(text_.size()), &written, nullptr);
}

std::string diag_capture::drain() {
    EnterCriticalSection(&guard);
    std::string text;
    text.swap(text_);
    LeaveCriticalSection(&guard);
    return text;
}

}  // namespace vorn_host
