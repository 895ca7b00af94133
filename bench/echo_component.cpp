// bench_echo: a component module that answers every script command with its
// value, so that the kind-3 reply buffer and its release (kind 5) can be
// measured through the real boundary. "echo=hello" is answered "hello"; a
// command without a value gets no buffer.
#include "vorn_factory.h"
#include "vorn_script_helper.h"

namespace {

class echo_script : public vorn_script_helper {
  public:
    echo_script(vorn_client_callback* host, const char* path) : vorn_script_helper(host, path) {}

    void buttonCallback(buttonNotify*) override {}
    int32_t infoCallback(infoNotify*) override { return 0; }
    vorn_string commandCallback(commandNotify* notification) override {
        return notification->value();
    }
    void numberCallback(int32_t) override {}
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) {
    return new echo_script(host, path);
}
