/*
 * Loads a DLL and looks up its factory, recording each step as a check. A bare name is first
 * resolved to the running program's own folder and then takes the same way as a full path. When a
 * step fails, handle and factory are both null, so callers need to test only the factory.
 */
#include "module.h"

#include <stdio.h>
#include <string.h>

#include "windows_check.h"

namespace vorn_win_test {
using namespace vorn_check;

bool besideProgram(const char* name, char* out, size_t size) {
    char program[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    // A result as long as the buffer means that the path was cut.
    if (n == 0 || n >= sizeof program) return false;
    size_t folder = n;
    while (folder > 0 && program[folder - 1] != '\\' && program[folder - 1] != '/') --folder;
    const size_t nameLength = strlen(name);
    // One byte more for the NUL: a folder of 5 and a name of 5 need 11.
    if (folder + nameLength + 1 > size) return false;
    memcpy(out, program, folder);
    memcpy(out + folder, name, nameLength + 1);
    return true;
}

loaded_module loadModule(const char* name) {
    char path[MAX_PATH];
    if (!besideProgram(name, path, sizeof path)) {
        check(false, "the module path fits MAX_PATH");
        return loaded_module{nullptr, nullptr};
    }
    return loadModuleFile(path);
}

loaded_module loadModuleFile(const char* path) {
    loaded_module module = {nullptr, nullptr};
    char label[MAX_PATH + 64];
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    snprintf(label, sizeof label, "LoadLibraryA %s", name);
    module.handle = LoadLibraryA(path);
    if (!check(module.handle != nullptr, label)) {
        printf("       error %lu\n", GetLastError());
        return module;
    }
    snprintf(label, sizeof label, "GetProcAddress %s in %s", VORN_FACTORY_NAME, name);
    module.factory = reinterpret_cast<vorn_factory_fn>(
        reinterpret_cast<void*>(GetProcAddress(module.handle, VORN_FACTORY_NAME)));
    if (!check(module.factory != nullptr, label)) unloadModule(module);
    return module;
}

// Objects made by the module must be deleted before this, as their code goes with it. Clearing
// both fields makes a second call harmless.
void unloadModule(loaded_module& module) {
    if (module.handle != nullptr) FreeLibrary(module.handle);
    module.handle = nullptr;
    module.factory = nullptr;
}

}  // namespace vorn_win_test
