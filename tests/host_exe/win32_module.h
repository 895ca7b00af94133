// The tests' loading of a component module on Windows (vorn-host loads one with
// boundary/loader_win32.cpp): LoadLibraryExA on the file's full path (its own folder
// searched first for the DLLs it imports, so the string library is found beside
// the module, wherever the test runs from),
// GetProcAddress on the factory's bare name.
#pragma once

#include <windows.h>

#include <string>

#include "boundary/msvc_abi.h"

namespace vorn_host {

class win32_module {
public:
    enum status { loaded, not_loaded, no_factory };

    win32_module() = default;
    ~win32_module() { unload(); }
    win32_module(const win32_module&) = delete;
    win32_module& operator=(const win32_module&) = delete;

    // Loads path (unloading any module loaded before). On failure error()
    // names the file and says what went wrong.
    status load(const std::string& path);
    // FreeLibrary; every script made by the factory must be deleted first.
    void unload();

    // The factory, null unless load() returned loaded. Borrowed from the
    // module: valid until unload().
    msvc_factory_fn factory() const { return factory_; }
    // Another export by name; null when absent. Borrowed like factory().
    FARPROC symbol(const char* name) const;
    const std::string& error() const { return error_; }

private:
    HMODULE handle_ = nullptr;
    msvc_factory_fn factory_ = nullptr;
    std::string error_;
};

}  // namespace vorn_host
