// boundary/: where the host meets a component: its module, the calls into it
// (in this process or behind the relay), the records it gets, its diagnostics.
//
// Loading a component module and resolving its factory (vorn_factory.h).
//
// POSIX (loader_posix.cpp): dlopen with RTLD_NOW (every symbol resolved at
// load, so a module with a missing import fails here, not in the middle of a
// scenario), then dlsym of the bare name VORN_FACTORY_NAME. Another platform
// adds its own loader_*.cpp.
#pragma once

#include <string>

#include "vorn_factory.h"

namespace vorn_host {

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

    // Whether this system's loader takes a Windows DLL into this process
    // (on Windows; elsewhere a DLL plays in a child process under wine).
    static bool takes_windows_modules();

    status state() const { return state_; }
    // The module's factory, valid while this object lives.
    vorn_factory_fn factory() const { return factory_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;  // the platform's module handle, owned
    vorn_factory_fn factory_ = nullptr;
    status state_ = not_loaded;
    std::string path_;
    std::string error_;
};

}  // namespace vorn_host
