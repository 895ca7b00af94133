// Windows: LoadLibraryExA on the module's full path with its own folder
// searched first for what it imports (the string library beside it), then
// GetProcAddress of the bare factory name.
#include "boundary/loader.h"

#include <windows.h>

#include "platform/win32/win32_error.h"

namespace vorn_host {

module::~module() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

module::status module::load(const std::string& path) {
    path_ = path;
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        error_ = "cannot load module " + path + ": " + win32_error_text(GetLastError());
        return state_ = cannot_load;
    }
    // No dialog box for a missing DLL or a damaged file: the error comes
    // back here.
    const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE handle = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD why = GetLastError();
    SetErrorMode(before | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (!handle) {
        error_ = "cannot load module " + path + ": " + win32_error_text(why);
        return state_ = cannot_load;
    }
    handle_ = handle;
    FARPROC symbol = GetProcAddress(handle, VORN_FACTORY_NAME);
    if (!symbol) {
        error_ = "module " + path + " does not export " VORN_FACTORY_NAME;
        return state_ = no_factory;
    }
    factory_ = reinterpret_cast<vorn_factory_fn>(reinterpret_cast<void*>(symbol));
    return state_ = loaded;
}

}  // namespace vorn_host
