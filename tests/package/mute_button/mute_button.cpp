// A mute button: control "mute" on panel "1" shows whether the channel is
// muted, and a press flips it. The script command "muted" answers "1" or "0".
#include "vorn_factory.h"
#include "vorn_script_helper.h"

namespace {
const char kPanel[] = "1";
const char kControl[] = "mute";

class mute_button : public vorn_script_helper {
  public:
    // host: borrowed for the script's life (may be null); path: copied.
    mute_button(vorn_client_callback* host, const char* path) : vorn_script_helper(host, path) {
        panelShow(kPanel, "p1.vorn_ui", vorn_string());
        show();
    }

    void buttonCallback(buttonNotify* notification) override {
        if (!(notification->id() == kControl))
            return;
        muted_ = !muted_;
        show();
    }
    int32_t infoCallback(infoNotify*) override { return 0; }
    vorn_string commandCallback(commandNotify* notification) override {
        if (notification->name() == "muted")
            return vorn_string(muted_ ? "1" : "0");
        return vorn_string();
    }
    void numberCallback(int32_t) override {}

  private:
    void show() { textPut("statesheet", muted_ ? "muted" : "live", kPanel, kControl); }

    bool muted_ = false;
};
}  // namespace

VORN_DEFINE_FACTORY(host, path) {
    return new mute_button(host, path);
}
