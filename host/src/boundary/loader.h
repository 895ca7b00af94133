// boundary/: where the host meets a component: its module, the records it gets, its diagnostics.
//
// Loading a component module and resolving its factory.
//
// POSIX: dlopen with RTLD_NOW (every symbol resolved at load, so a module
// with a missing import fails here, not in the middle of a scenario), then
// dlsym of the bare name load_vorn_client_script. Windows: LoadLibrary and
// GetProcAddress of the same undecorated name.
#pragma once

#include <string>

#include "vorn_client_callback.h"

namespace vorn_host {

// The factory every component exports (C linkage; __cdecl on 32-bit Windows).
#if defined(_WIN32)
typedef vorn_client_callback*(__cdecl* factory_fn)(vorn_client_callback* host, const char* path);
#else
typedef vorn_client_callback* (*factory_fn)(vorn_client_callback* host, const char* path);
#endif

extern const char* const factory_name;  // "load_vorn_client_script"

class module {
public:
    enum status { not_loaded, loaded, cannot_load, no_factory };

    module() = default;
    ~module();
    module(const module&) = delete;
    module& operator=(const module&) = delete;

    // Loads path and resolves the factory. On failure, error() tells why,
    // naming the file.
    status load(const std::string& path);

    status state() const { return state_; }
    factory_fn factory() const { return factory_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    factory_fn factory_ = nullptr;
    status state_ = not_loaded;
    std::string path_;
    std::string error_;
};

}  // namespace vorn_host
