/*
 * Drives one lock button from script commands, device reports and presses. The instance command
 * looks up the device; the index command then picks the slot, enables the control, registers for
 * the slot and polls it. Reports reach infoCallback, which stores locked and updates the display,
 * and a press reads locked to choose the value to write. Presses do nothing without a device and
 * an index above 0.
 */
#include "lock.h"

namespace {

// Panel vocabulary.
const int kPanel = 1;
const int kControl = 1;
const char kPanelFile[] = "p1.vorn_ui";
const char kStateProperty[] = "statesheet";
const char kStateUnknown[] = "enum_unknown";
const char kStateLocked[] = "dest_locked";
const char kStateUnlocked[] = "dest_unlocked";
const char kWriteLock[] = "1";
const char kWriteUnlock[] = "0";
const char kInstanceCommand[] = "instance";
const char kIndexCommand[] = "index";

}  // namespace

lock::lock(vorn_client_callback* host, const char* path)
    : vorn_script_helper(host, path),
      device(0),
      index(0),
      locked(0),
      instance(),
      panel(kPanel, '\0', 0, 10),
      control(kControl, '\0', 0, 10) {
    panelShow(panel, kPanelFile, "");
    controlDisable(panel, control);
}

lock::~lock() {}

vorn_string lock::commandCallback(commandNotify* notification) {
    // Name and value are read in place; only the instance name is kept.
    if (notification->nameIs(kInstanceCommand)) {
        instance = notification->valueText();
        // Resets device first: no reply, or a reply that is not a number,
        // leaves it at 0.
        instanceLookup(instance, &device, nullptr);
    } else if (notification->nameIs(kIndexCommand)) {
        index = notification->valueInt();
        // Only this branch registers and polls, so the instance command has to come before the
        // index command.
        if (device != 0 && index > 0) {
            controlEnable(panel, control);
            // Shown before registering, so that a report arriving during the calls below is not
            // overwritten.
            showState(kStateUnknown);
            infoRegister(device, index, index, false);
            infoPoll(device, index, index);
        } else {
            controlDisable(panel, control);
        }
    }
    return vorn_string();
}

int32_t lock::infoCallback(infoNotify* notification) {
    if (notification->index() != index || notification->device() != device) return 0;
    locked = notification->valueInt();
    if (locked != 0)
        showState(kStateLocked);
    else
        showState(kStateUnlocked);
    return 0;
}

void lock::buttonCallback(buttonNotify*) {
    if (device == 0 || index <= 0) return;
    // locked is left as it is until a report comes. It starts at 0, so a press before any report
    // writes "1".
    infoWrite(device, locked != 0 ? kWriteUnlock : kWriteLock, index, false);
}

void lock::numberCallback(int32_t) {}

void lock::showState(const vorn_text_arg& state) { textPut(kStateProperty, state, panel, control); }
