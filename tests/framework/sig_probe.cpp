// sig_probe: the smallest component module on the framework. The tests look
// for the library signature in its file and load it as a host would.
#include "vorn_script_helper.h"

namespace {

class probe : public vorn_script_helper {
public:
    probe(vorn_client_callback* host, const char* path) : vorn_script_helper(host, path) {}
    void buttonCallback(buttonNotify*) override {}
    int32_t infoCallback(infoNotify*) override { return 0; }
    // Answers every script command with its own name.
    vorn_string commandCallback(commandNotify* notification) override { return notification->name(); }
    void numberCallback(int32_t) override {}
};

}  // namespace

// host: borrowed for the script's life. path: copied. The result is owned by
// the host, which deletes it through vorn_client_callback; null without memory.
extern "C" __attribute__((visibility("default"))) vorn_client_callback* load_vorn_client_script(
    vorn_client_callback* host, const char* path) {
    return new probe(host, path);
}
