// The system's words for a Win32 error code.
#pragma once

#include <windows.h>

#include <string>

namespace vorn_host {

// The system's text for a GetLastError() code, without the line end:
// "The specified module could not be found. (error 126)".
std::string win32_error_text(DWORD code);

}  // namespace vorn_host
