// lock: the router lock button.
//
// One control (panel "1", control "1") shows through its "statesheet" property
// whether a router destination is locked; pressing it asks the device to flip
// the lock. The lock state is one device slot: the device number comes from
// the SD lookup of the "instance" script command, the index from the "index"
// script command.
//
// States: unconfigured (control disabled), awaiting state ("enum_unknown"),
// locked ("dest_locked"), unlocked ("dest_unlocked"). A press writes the
// opposite of the last reported state and changes nothing locally: the display
// and the state follow only what the device reports.
#pragma once

#include <stdint.h>

#include "vorn_script_helper.h"

class lock : public vorn_script_helper {
public:
    // host: borrowed for the script's life (may be null); path: copied.
    // Shows the panel and disables the control.
    lock(vorn_client_callback* host, const char* path);
    ~lock() override;

    void buttonCallback(buttonNotify* notification) override;
    int32_t infoCallback(infoNotify* notification) override;
    vorn_string commandCallback(commandNotify* notification) override;
    void numberCallback(int32_t number) override;

private:
    void showState(const vorn_text_arg& state);

    int32_t device;        // device number; 0: none yet
    int32_t index;         // slot index within the device; meaningful above 0
    int32_t locked;        // last state the slot reported; non-zero: locked
    vorn_string instance;  // instance name last set by the host
    // The panel and control ids, written once from their integers.
    const vorn_string panel;
    const vorn_string control;
};
