#include "win32_module.h"

#include <cstdio>
#include <string>

#include "platform/win32/win32_error.h"
#include "vorn_factory.h"

namespace vorn_host {

win32_module::status win32_module::load(const std::string& path) {
    unload();
    error_.clear();
    // No "cannot find DLL" dialogs for the module's own imports.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The folder searched first is the module's own: the path is made full
    // (a relative one is taken from the current folder).
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) {
        SetErrorMode(oldMode);
        error_ = path + ": cannot be loaded: the path is not a file name of at most " + std::to_string(MAX_PATH - 1) +
                 " characters";
        return not_loaded;
    }
    handle_ = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    if (handle_ == nullptr) {
        error_ = path + ": cannot be loaded: " + win32_error_text(loadError);
        return not_loaded;
    }
    factory_ = reinterpret_cast<msvc_factory_fn>(reinterpret_cast<void*>(GetProcAddress(handle_, VORN_FACTORY_NAME)));
    if (factory_ == nullptr) {
        error_ = path + ": no export " VORN_FACTORY_NAME " (a component module exports it undecorated)";
        unload();
        return no_factory;
    }
    return loaded;
}

void win32_module::unload() {
    if (handle_ != nullptr) FreeLibrary(handle_);
    handle_ = nullptr;
    factory_ = nullptr;
}

FARPROC win32_module::symbol(const char* name) const {
    return handle_ != nullptr ? GetProcAddress(handle_, name) : nullptr;
}

}  // namespace vorn_host
