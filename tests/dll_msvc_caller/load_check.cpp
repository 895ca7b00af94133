// Any module file loaded as a panel host loads it (LoadLibraryA on the path,
// GetProcAddress on the factory's bare name), its script created with a host
// and deleted through the interface's virtual destructor: the MSVC-ABI calls
// of a Visual Studio-built host, for a DLL a kit built (tests/package). What
// the script does in between is its scenarios' to say, played by vorn-host.
#include <stdio.h>
#include <string.h>

#include "c_runtime_host.h"
#include "module.h"
#include "win_tests.h"
#include "windows_check.h"

namespace vorn_win_test {
using namespace vorn_check;

void runLoad(const char* path) {
    loaded_module module = loadModuleFile(path);
    if (module.factory == nullptr) return;
    const char* name = strrchr(path, '/') != nullptr ? strrchr(path, '/') + 1 : path;
    char scope[160];
    snprintf(scope, sizeof scope, "%.140s: ", name);
    check_scope(scope);
    const reply_rule rules[] = {{"PS *", "1"}, {nullptr, nullptr}};
    c_runtime_host host(rules);
    vorn_client_callback* script = module.factory(&host, "C:/panels");
    if (check(script != nullptr, "the factory returns a script")) {
        host.attach(script);
        delete script;
        const char* sent = host.sent();
        const size_t n = strlen(sent);
        // One command a line: AS is the last.
        check(n >= 2 && strcmp(sent + n - 2, "AS") == 0 && (n == 2 || sent[n - 3] == '\n'),
              "the deletion sends AS last");
        check_number(static_cast<uint32_t>(host.strayHandBacks()), 0, "no stray hand-back");
        check_number(static_cast<uint32_t>(host.wrongHandBacks()), 0, "no reply handed back that stays with the host");
        check_number(static_cast<uint32_t>(host.badKinds()), 0, "no call with a kind the host does not take");
        check_number(static_cast<uint32_t>(host.keptReplies()), 0, "no reply kept");
    }
    check_scope("");
    unloadModule(module);
}

}  // namespace vorn_win_test
