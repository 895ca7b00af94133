#include "boundary/loader.h"

#include <dlfcn.h>

namespace vorn_host {

module::~module() {
    if (handle_) dlclose(handle_);
}

module::status module::load(const std::string& path) {
    path_ = path;
    // dlopen searches the library path for a bare name; a path with a "/"
    // is taken as it is.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = "cannot load module " + path + ": " + (why ? why : "unknown error");
        return state_ = cannot_load;
    }
    dlerror();
    void* symbol = dlsym(handle_, VORN_FACTORY_NAME);
    if (!symbol) {
        error_ = "module " + path + " does not export " VORN_FACTORY_NAME;
        return state_ = no_factory;
    }
    factory_ = reinterpret_cast<vorn_factory_fn>(symbol);
    return state_ = loaded;
}

bool module::takes_windows_modules() { return false; }

}  // namespace vorn_host
