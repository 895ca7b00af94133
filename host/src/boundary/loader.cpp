/*
 * Loads a component's shared library through the platform's own loader, finds the factory in it by
 * name and keeps the handle until the module object dies. Failure comes back as a status with a
 * text in error_, not as an exception.
 */
#include "boundary/loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorn_host {

const char* const factory_name = "load_vorn_client_script";

module::~module() {
    if (!handle_) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

module::status module::load(const std::string& path) {
    path_ = path;
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(path.c_str());
    if (!handle) {
        error_ = "cannot load module " + path + " (error " + std::to_string(GetLastError()) + ")";
        return state_ = cannot_load;
    }
    // Stored before the symbol lookup, so the destructor unloads the library even when the factory
    // turns out to be missing.
    handle_ = handle;
    FARPROC symbol = GetProcAddress(handle, factory_name);
#else
    // dlopen searches the library path for a bare name; a path with a "/"
    // is taken as it is.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = "cannot load module " + path + ": " + (why ? why : "unknown error");
        return state_ = cannot_load;
    }
    // Clears an error text left by earlier calls.
    dlerror();
    void* symbol = dlsym(handle_, factory_name);
#endif
    if (!symbol) {
        error_ = "module " + path + " does not export " + factory_name;
        return state_ = no_factory;
    }
    factory_ = reinterpret_cast<factory_fn>(symbol);
    return state_ = loaded;
}

}  // namespace vorn_host
