// A test component: the alarm panel example behind a thin wrapper that
// crashes (a write through a null pointer) on the script command "crash".
// Everything else goes to the real alarm panel module (VORN_ALARM_MODULE),
// which talks to the host itself. Built with VORN_RAISE_ANOTHER it is the
// alarm panel changed: "raise=alm_1" raises alm_2 instead (a component that
// shows another state than the one a scenario saw).
#include <dlfcn.h>

#include <cstring>

#include "vorn_client_callback.h"
#include "vorn_factory.h"

namespace {

class crashing_alarm : public vorn_client_callback {
public:
    explicit crashing_alarm(vorn_client_callback* inner) : inner_(inner) {}
    ~crashing_alarm() override { delete inner_; }
    void* callback(void* data, int32_t kind) override {
        if (kind == vorn_kind_script && data && std::strcmp(static_cast<const char*>(data), "crash") == 0) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
#ifdef VORN_RAISE_ANOTHER
        if (kind == vorn_kind_script && data && std::strcmp(static_cast<const char*>(data), "raise=alm_1") == 0) {
            static char another[] = "raise=alm_2";
            return inner_->callback(another, kind);
        }
#endif
        return inner_->callback(data, kind);
    }

private:
    vorn_client_callback* inner_;  // owned: the alarm panel's script
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) {
    static void* alarm = dlopen(VORN_ALARM_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!alarm) return nullptr;
    auto factory = reinterpret_cast<vorn_client_callback* (*)(vorn_client_callback*, const char*)>(
        dlsym(alarm, VORN_FACTORY_NAME));
    vorn_client_callback* inner = factory ? factory(host, path) : nullptr;
    return inner ? new crashing_alarm(inner) : nullptr;
}
