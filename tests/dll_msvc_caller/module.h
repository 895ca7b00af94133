// Loading a component module the way a panel host does: LoadLibraryA on the
// file, GetProcAddress on the factory's bare name.
#pragma once

#include <stddef.h>
#include <windows.h>

#include "vorn_factory.h"

namespace vorn_win_test {

// The full path of file name in the test host's own folder (where the build
// puts the modules), into out; false when it does not fit.
bool besideProgram(const char* name, char* out, size_t size);

// A loaded module and its factory; both null when loading failed (the
// failure is printed as a check).
struct loaded_module {
    HMODULE handle;
    vorn_factory_fn factory;
};
// name: a file in the test host's own folder.
loaded_module loadModule(const char* name);
// path: a module file anywhere, as given.
loaded_module loadModuleFile(const char* path);
void unloadModule(loaded_module& module);

}  // namespace vorn_win_test
