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

vorn_string panelId() { return vorn_string(kPanel, '\0', 0, 10); }
vorn_string controlId() { return vorn_string(kControl, '\0', 0, 10); }

}  // namespace

lock::lock(vorn_client_callback* host, const char* path)
    : vorn_script_helper(host, path), device(0), index(0), locked(0), instance() {
    panelShow(panelId(), kPanelFile, vorn_string());
    controlDisable(panelId(), controlId());
}

lock::~lock() {}

vorn_string lock::commandCallback(commandNotify* notification) {
    const vorn_string name = notification->name();
    if (name == kInstanceCommand) {
        instance = notification->value();
        // Resets device first: no reply, or a reply that is not a number,
        // leaves it at 0.
        instanceLookup(instance, &device, nullptr);
    } else if (name == kIndexCommand) {
        index = notification->value().toInt();
        if (device != 0 && index > 0) {
            controlEnable(panelId(), controlId());
            showState(kStateUnknown);
            infoRegister(device, index, index, false);
            infoPoll(device, index, index);
        } else {
            controlDisable(panelId(), controlId());
        }
    }
    return vorn_string();
}

int32_t lock::infoCallback(infoNotify* notification) {
    if (notification->index() != index || notification->device() != device) return 0;
    locked = notification->value().toInt();
    showState(locked != 0 ? kStateLocked : kStateUnlocked);
    return 0;
}

void lock::buttonCallback(buttonNotify*) {
    if (device == 0 || index <= 0) return;
    infoWrite(device, locked != 0 ? kWriteUnlock : kWriteLock, index, false);
}

void lock::numberCallback(int32_t) {}

void lock::showState(const char* state) {
    textPut(kStateProperty, state, panelId(), controlId());
}
