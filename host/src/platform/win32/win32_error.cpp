/*
 * Turns a Win32 error code into one line of text that closes with the decimal code.
 */
#include "platform/win32/win32_error.h"

#include <cstdio>

namespace vorn_host {

std::string win32_error_text(DWORD code) {
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   0, text, sizeof text, nullptr);
    // FormatMessageA returns 0 for a code it has no text for; out is then empty and the number
    // stands alone.
    std::string out(text, n < sizeof text ? n : 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return out.empty() ? std::string(number) : out + " (" + number + ")";
}

}  // namespace vorn_host
