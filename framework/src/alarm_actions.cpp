// Alarm actions: the ActionAll and AckAll buttons, taken over while
// alarmHandling is set, act on every "alm_" control of panel "1".
#include "vorn_script_helper.h"

namespace {
const int ackCode = 4;
const int noStateChange = -1;

// "ack" is 4; a one-character text is its integer value; anything else leaves
// the state alone.
int actionCode(const vorn_string& action) {
    if (action == "ack") return ackCode;
    if (action.length() == 1) return action.toInt();
    return noStateChange;
}
}  // namespace

void vorn_script_helper::interceptButton(buttonNotify* notification) {
    if (notification->idIs("ActionAll") && notification->messageNameIs("alarm")) {
        alarmAction(notification->messageValue());
        return;
    }
    if (notification->idIs("AckAll")) {
        // Whatever its message says: acknowledge, as the code 4.
        alarmAction("4");
        return;
    }
    buttonCallback(notification);
}

void vorn_script_helper::alarmAction(const vorn_string& action) {
    const int code = actionCode(action);
    const char panel[] = "1";
    const vorn_stringlist controls = controlListGet(panel, "alm_");
    for (unsigned i = 0; i < controls.count(); ++i) {
        // The id in place, as the list holds it.
        const vorn_text_arg control(controls.text(i), controls.length(i));
        textPut("alarm", action, panel, control);
        if (code == ackCode) {
            // Acknowledged: an active (1) or out-of-range state becomes 4;
            // 0, 2, 3, 4 and 5 stay as they are.
            vorn_string state;
            textGet("value", panel, control, state);
            const int v = state.toInt();
            if (v == 1 || v < 0 || v > 5) textPut("value", "4", panel, control);
        } else if (code != noStateChange) {
            textPut("value", static_cast<int32_t>(code), panel, control);
        }
    }
}
