// The host commands: each builds its text afresh, sends it as kind 0 and deals
// with the reply. Replies that are read are copied and then handed back to the
// host with kind 5, exactly once; all other replies are left alone.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "decodeVORNString.h"
#include "vorn_debug_output.h"
#include "vorn_script_helper.h"

namespace {
// Integer arguments of arg: plain signed decimal.
const char noFill = '\0';
const int noWidth = 0;
const int decimal = 10;

// Values above this many characters still go out, with a warning.
const unsigned infoWriteLimit = 256;

bool sameBytes(const vorn_string& a, const vorn_string& b) {
    return a.length() == b.length() && memcmp(a.c_str(), b.c_str(), a.length()) == 0;
}
}  // namespace

void* vorn_script_helper::send(const char* text) {
    if (host == nullptr) return nullptr;
    return host->callback(const_cast<char*>(text), vorn_kind_command);
}

void vorn_script_helper::handBack(void* reply) {
    if (host != nullptr && reply != nullptr) host->callback(reply, vorn_kind_release);
}

bool vorn_script_helper::panelShow(const vorn_string& id, const vorn_string& file,
                                   const vorn_string& params) {
    if (host == nullptr) return true;
    vorn_string text = "PS '" + id + "' '";
    // The separator is always "/", and only goes in with a directory.
    if (path.length() != 0) {
        text += path;
        text += "/";
    }
    text += file;
    text += "'";
    if (params.length() != 0) {
        text += " '";
        text += params;
        text += "'";
    }
    // Only tested, never read: the reply stays the host's.
    return send(text) != nullptr;
}

void vorn_script_helper::controlEnable(const vorn_string& panel, const vorn_string& control) {
    if (host == nullptr) return;
    send("CE '" + panel + "' '" + control + "'");
}

void vorn_script_helper::controlDisable(const vorn_string& panel, const vorn_string& control) {
    if (host == nullptr) return;
    send("CD '" + panel + "' '" + control + "'");
}

void vorn_script_helper::textPut(const vorn_string& property, const vorn_string& value,
                                 const vorn_string& panel, const vorn_string& control) {
    if (host == nullptr) return;
    send("TP '" + property + "=" + value + "' '" + panel + "' '" + control + "'");
}

void vorn_script_helper::textGet(const vorn_string& property, const vorn_string& panel,
                                 const vorn_string& control, vorn_string& out) {
    if (host == nullptr) {
        out = vorn_string();
        return;
    }
    void* reply = send("TG '" + panel + "' '" + control + "' '" + property + "'");
    if (reply == nullptr) {
        out = vorn_string();
        return;
    }
    const vorn_string whole(static_cast<const char*>(reply));
    handBack(reply);

    if (property == "all") {
        out = whole;
        return;
    }
    vorn_string left;
    vorn_string right;
    whole.split('=', left, right);
    if (sameBytes(left, property)) {
        out = right;
        return;
    }
    debugOut("textGet: value returned \"%1\" was not the value requested \"%2\" (value returned was "
             "\"%3\" from control \"%4\", on panel \"%5\")",
             left, property, whole, control, panel);
    out = vorn_string();
}

void vorn_script_helper::infoWrite(int32_t device, const vorn_string& value, int32_t index,
                                   bool flag) {
    // Warned before the host is looked at; the value still goes out in full.
    if (value.length() > infoWriteLimit) vorn_debug_write("The IW string is too long (max 256 chars)\n");
    if (host == nullptr) return;
    // Head and tail are filled apart and joined around the value, so nothing
    // inside the value is ever taken for a placeholder.
    const vorn_string head = vorn_string("IW %1 '").arg(device, noFill, noWidth, decimal);
    const vorn_string tail = vorn_string("' %1 %2")
                                 .arg(index, noFill, noWidth, decimal)
                                 .arg(flag ? 1 : 0, noFill, noWidth, decimal);
    send(head + value + tail);
}

void vorn_script_helper::infoRegister(int32_t device, int32_t first, int32_t last, bool add) {
    if (host == nullptr) return;
    char text[64];
    snprintf(text, sizeof text, add ? "IR %d %d %d 'ADD'" : "IR %d %d %d", static_cast<int>(device),
             static_cast<int>(first), static_cast<int>(last));
    send(text);
}

void vorn_script_helper::infoPoll(int32_t device, int32_t first, int32_t last) {
    if (host == nullptr) return;
    char text[48];
    snprintf(text, sizeof text, "IP %d %d %d", static_cast<int>(device), static_cast<int>(first),
             static_cast<int>(last));
    send(text);
}

bool vorn_script_helper::instanceLookup(const vorn_string& instance, int32_t* device,
                                        int32_t* second) {
    if (device != nullptr) *device = 0;
    if (second != nullptr) *second = 0;
    if (host == nullptr) return false;
    void* reply = send(vorn_string("SD '%1'").arg(instance));
    if (reply == nullptr) return false;
    {
        // The decoder copies the reply; a missing token reads as the empty
        // text, whose number is 0. Tokens are read as atoi reads them, except
        // that a number beyond 32 bits saturates instead of wrapping into
        // some other device's number.
        const decodeVORNString tokens(static_cast<const char*>(reply), '\'');
        if (device != nullptr) *device = vorn_string(tokens.tokens[0]).toInt();
        if (second != nullptr) *second = vorn_string(tokens.tokens[1]).toInt();
        handBack(reply);
    }
    return true;
}

vorn_stringlist vorn_script_helper::controlListGet(const vorn_string& panel,
                                                   const vorn_string& pattern) {
    if (host == nullptr) return vorn_stringlist();
    void* reply = send(vorn_string("XI '%1' '%2'").arg(panel).arg(pattern));
    if (reply == nullptr) return vorn_stringlist();
    vorn_stringlist controls(static_cast<const char*>(reply), ',');
    handBack(reply);
    return controls;
}

void vorn_script_helper::debugOut(const vorn_string& format, const vorn_string& a1,
                                  const vorn_string& a2, const vorn_string& a3,
                                  const vorn_string& a4, const vorn_string& a5,
                                  const vorn_string& a6, const vorn_string& a7,
                                  const vorn_string& a8, const vorn_string& a9) {
    // Each call fills the lowest-numbered placeholder left; later calls may
    // find none.
    vorn_string text = format;
    text = text.arg(a1);
    text = text.arg(a2);
    text = text.arg(a3);
    text = text.arg(a4);
    text = text.arg(a5);
    text = text.arg(a6);
    text = text.arg(a7);
    text = text.arg(a8);
    text = text.arg(a9);
    vorn_debug_write(text);
}
