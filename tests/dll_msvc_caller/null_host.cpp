// lock.dll created with a null host, as a host may do: every call is a no-op
// that returns null, and the deletion does not touch the missing host (what
// the scenarios, which always give a host, cannot say).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "windows_check.h"
#include "module.h"
#include "vorn_host_records.h"
#include "vorn_protocol.h"
#include "win_tests.h"

namespace vorn_win_test {
using namespace vorn_check;

void runNullHost() {
    check_scope("lock.dll with a null host: ");
    loaded_module lockModule = loadModule("lock.dll");
    if (lockModule.factory == nullptr)
        return;
    vorn_client_callback* script = lockModule.factory(nullptr, "C:/panels");
    if (check(script != nullptr, "the factory returns a script")) {
        check(script->callback(const_cast<char*>("instance=main"), vorn_kind_script) == nullptr,
              "instance=main");
        check(script->callback(const_cast<char*>("index=5"), vorn_kind_script) == nullptr,
              "index=5");
        vorn_info_record* record =
            static_cast<vorn_info_record*>(calloc(1, sizeof(vorn_info_record) + 4));
        if (record != nullptr) {
            record->device = 0;
            record->index = 5;
            memcpy(record->value, "1", 2);
            check(script->callback(record, vorn_kind_info) == nullptr, "info 0/5 = 1");
            free(record);
        }
        vorn_button_record button;
        memset(&button, 0, sizeof button);
        button.id = "1";
        check(script->callback(&button, vorn_kind_button) == nullptr, "press 1");
        delete script;
        check(true, "deleted");
    }
    unloadModule(lockModule);
    check_scope("");
}

}  // namespace vorn_win_test
