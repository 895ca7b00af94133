// alarm_panel: an example component on the script framework.
//
// Panel "1" holds alarm controls (ids starting "alm_") and the panel-wide
// buttons "ActionAll" and "AckAll", which the framework's alarm actions take
// over (alarmHandling). The script itself
//   - raises an alarm on the script command raise=alm_N (value 1, alarm
//     "raised");
//   - acknowledges a single alarm when its own control is pressed (value 1
//     becomes 4, alarm "ack");
//   - answers the script command count with the number of alarm controls.
#pragma once

#include <stdint.h>

#include "vorn_script_helper.h"

class alarm_panel : public vorn_script_helper {
public:
    // host: borrowed for the script's life (may be null); path: copied.
    alarm_panel(vorn_client_callback* host, const char* path);

    void buttonCallback(buttonNotify* notification) override;
    int32_t infoCallback(infoNotify* notification) override;
    vorn_string commandCallback(commandNotify* notification) override;
    void numberCallback(int32_t number) override;
};
