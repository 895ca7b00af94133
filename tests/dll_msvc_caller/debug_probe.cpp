// debug_probe: the smallest script that makes the framework write its
// diagnostics, for the debugger channel checks of the Windows test host.
//   "iw=<value>"    writes value to slot 7/3 (IW; a value over 256 characters
//                   is warned about)
//   "tg=<property>" reads property from control "alm_3" of panel "1" (TG; a
//                   reply naming another property is traced) and replies with
//                   what it read
// Its static object says on the debugger channel when it is constructed (the
// DLL is loaded) and destroyed (unloaded): the DLL startup runs both.
#include "vorn_debug_output.h"
#include "vorn_factory.h"
#include "vorn_script_helper.h"

namespace {
struct static_probe {
    static_probe() { vorn_debug_write("debug_probe: static object constructed\n"); }
    ~static_probe() { vorn_debug_write("debug_probe: static object destroyed\n"); }
};
static_probe probeObject;

class debug_probe : public vorn_script_helper {
public:
    debug_probe(vorn_client_callback* host, const char* path) : vorn_script_helper(host, path) {}

    void buttonCallback(buttonNotify*) override {}
    int32_t infoCallback(infoNotify*) override { return 0; }
    void numberCallback(int32_t) override {}

    vorn_string commandCallback(commandNotify* notification) override {
        const vorn_string name = notification->name();
        if (name == "iw") {
            infoWrite(7, notification->value(), 3, false);
        } else if (name == "tg") {
            vorn_string value;
            textGet(notification->value(), "1", "alm_3", value);
            return value;
        }
        return vorn_string();
    }
};
}  // namespace

VORN_DEFINE_FACTORY(host, path) { return new debug_probe(host, path); }
