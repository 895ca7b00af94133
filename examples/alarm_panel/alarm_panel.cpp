/*
 * Holds no alarm state itself: each alarm's state is its control's value in the host, written by a
 * raise command and read back on a press. Both arrive through the base class's dispatcher. A raise
 * sets 1 whatever the state was.
 */
#include "alarm_panel.h"

#include "vorn_factory.h"

namespace {
const char kPanel[] = "1";
const char kAlarmPrefix[] = "alm_";
const char kActive[] = "1";
const char kAcknowledged[] = "4";

bool isAlarmControl(const vorn_string& id) {
    const char* text = id;
    // An id shorter than the prefix fails at its NUL, so nothing past its end is read.
    for (unsigned i = 0; kAlarmPrefix[i] != '\0'; ++i)
        if (text[i] != kAlarmPrefix[i]) return false;
    return true;
}
}  // namespace

alarm_panel::alarm_panel(vorn_client_callback* host, const char* path)
    : vorn_script_helper(host, path) {
    alarmHandling = true;
    panelShow(kPanel, "p1.vorn_ui", vorn_string());
}

vorn_string alarm_panel::commandCallback(commandNotify* notification) {
    const vorn_string name = notification->name();
    if (name == "raise") {
        const vorn_string control = notification->value();
        if (!isAlarmControl(control)) return vorn_string();
        // raise=alm_3 sends TP 'value=1' '1' 'alm_3', then the alarm text.
        textPut("value", kActive, kPanel, control);
        textPut("alarm", "raised", kPanel, control);
    } else if (name == "count") {
        const vorn_stringlist controls = controlListGet(kPanel, kAlarmPrefix);
        return vorn_string(static_cast<int>(controls.count()), '\0', 0, 10);
    }
    return vorn_string();
}

void alarm_panel::buttonCallback(buttonNotify* notification) {
    const vorn_string control = notification->id();
    if (!isAlarmControl(control)) return;
    vorn_string state;
    textGet("value", kPanel, control, state);
    // A repeated press finds 4, and a missing reply reads as empty; both change nothing.
    if (state == kActive) {
        textPut("value", kAcknowledged, kPanel, control);
        textPut("alarm", "ack", kPanel, control);
    }
}

int32_t alarm_panel::infoCallback(infoNotify*) { return 0; }

void alarm_panel::numberCallback(int32_t) {}

VORN_DEFINE_FACTORY(host, path) { return new alarm_panel(host, path); }
