// vorn_script_helper: the base class of every script component.
//
// It keeps the host's callback object and the panel directory, dispatches the
// host's callback(data, kind) calls to typed handlers, and gives derived
// scripts the command operations through which they act on the panel and on
// devices. See vorn_client_callback.h for the kinds and the reply ownership.
//
// A derived class is compiled as the framework is, without RTTI: the
// framework's vtables carry no type information for a derived class's own to
// refer to. Component modules get this from vorn_plugin_flags; other code that
// derives a script (tests) adds -fno-rtti (GCC, Clang).
#pragma once

#include <stdint.h>

#include "vorn_client_callback.h"
#include "vorn_notify.h"
#include "vorn_string.h"
#include "vorn_stringlist.h"
#include "vorn_text_arg.h"

class vorn_script_helper : public vorn_client_callback {
public:
    // host: the host's callback object, borrowed for the script's whole life
    // (may be null: then no command is ever sent). path: the directory of the
    // script's panel files, copied. Sends nothing.
    vorn_script_helper(vorn_client_callback* host, const char* path);
    // Sends "AS" to the host (when set), after the derived part is gone.
    ~vorn_script_helper() override;

    vorn_script_helper(const vorn_script_helper&) = delete;
    vorn_script_helper& operator=(const vorn_script_helper&) = delete;

    // The dispatcher: the only operation the host calls after creation. For
    // kind 3 with a non-empty reply it returns a fresh buffer of exactly the
    // reply's length + 1 bytes (the reply and its NUL), from this module's
    // malloc and owned by this script until the host hands it back with kind
    // 5, which frees it; null for an empty reply and for every other kind.
    void* callback(void* data, int32_t kind) override;

    // Handlers, in vtable order after callback. Holders are valid during the
    // call only.
    virtual void buttonCallback(buttonNotify* notification) = 0;
    virtual int32_t infoCallback(infoNotify* notification) = 0;
    virtual vorn_string commandCallback(commandNotify* notification) = 0;
    virtual void extraCallback(dataNotify* notification);
    virtual void numberCallback(int32_t number) = 0;
    virtual void dataCallback(dataNotify* notification);

    // --- Host commands. Each builds its text in one pass, sends it as kind 0
    // and deals with the reply as stated; without a host nothing is sent.
    // Text arguments go in as written, never scanned for placeholders. A text
    // too long for the memory left is not sent (as without a host).
    //
    // Each operation takes its text arguments as vorn_string (the original
    // form), as vorn_text_arg, or as anything a vorn_text_arg is made from: a
    // plain text, a vorn_string or a 32-bit integer, mixed freely, with no
    // vorn_string built for any of them. Borrowed arguments need to live only
    // for the call.

    // PS '{id}' '{path}/{file}' [' {params}']. True when the host replied
    // (or there is no host).
    bool panelShow(const vorn_string& id, const vorn_string& file, const vorn_string& params) {
        return panelShow(vorn_text_arg(id), vorn_text_arg(file), vorn_text_arg(params));
    }
    bool panelShow(const vorn_text_arg& id, const vorn_text_arg& file, const vorn_text_arg& params);
    template <class I, class F, class P>
    bool panelShow(const I& id, const F& file, const P& params) {
        return panelShow(vorn_text_arg(id), vorn_text_arg(file), vorn_text_arg(params));
    }
    // CE '{panel}' '{control}'
    void controlEnable(const vorn_string& panel, const vorn_string& control) {
        controlEnable(vorn_text_arg(panel), vorn_text_arg(control));
    }
    void controlEnable(const vorn_text_arg& panel, const vorn_text_arg& control);
    template <class P, class C>
    void controlEnable(const P& panel, const C& control) {
        controlEnable(vorn_text_arg(panel), vorn_text_arg(control));
    }
    // CD '{panel}' '{control}'
    void controlDisable(const vorn_string& panel, const vorn_string& control) {
        controlDisable(vorn_text_arg(panel), vorn_text_arg(control));
    }
    void controlDisable(const vorn_text_arg& panel, const vorn_text_arg& control);
    template <class P, class C>
    void controlDisable(const P& panel, const C& control) {
        controlDisable(vorn_text_arg(panel), vorn_text_arg(control));
    }
    // TP '{property}={value}' '{panel}' '{control}'
    void textPut(const vorn_string& property, const vorn_string& value, const vorn_string& panel,
                 const vorn_string& control) {
        textPut(vorn_text_arg(property), vorn_text_arg(value), vorn_text_arg(panel), vorn_text_arg(control));
    }
    void textPut(const vorn_text_arg& property, const vorn_text_arg& value, const vorn_text_arg& panel,
                 const vorn_text_arg& control);
    template <class R, class V, class P, class C>
    void textPut(const R& property, const V& value, const P& panel, const C& control) {
        textPut(vorn_text_arg(property), vorn_text_arg(value), vorn_text_arg(panel), vorn_text_arg(control));
    }
    // TG '{panel}' '{control}' '{property}'. out receives the value of the
    // property replied, the whole reply for property "all", and the empty text
    // for no reply or a reply naming another property (traced). out may be
    // one of the arguments.
    void textGet(const vorn_string& property, const vorn_string& panel, const vorn_string& control,
                 vorn_string& out) {
        textGet(vorn_text_arg(property), vorn_text_arg(panel), vorn_text_arg(control), out);
    }
    void textGet(const vorn_text_arg& property, const vorn_text_arg& panel, const vorn_text_arg& control,
                 vorn_string& out);
    template <class R, class P, class C>
    void textGet(const R& property, const P& panel, const C& control, vorn_string& out) {
        textGet(vorn_text_arg(property), vorn_text_arg(panel), vorn_text_arg(control), out);
    }
    // IW {device} '{value}' {index} {1|0}; warns on a value over 256 characters.
    void infoWrite(int32_t device, const vorn_string& value, int32_t index, bool flag) {
        infoWrite(device, vorn_text_arg(value), index, flag);
    }
    void infoWrite(int32_t device, const vorn_text_arg& value, int32_t index, bool flag);
    template <class V>
    void infoWrite(int32_t device, const V& value, int32_t index, bool flag) {
        infoWrite(device, vorn_text_arg(value), index, flag);
    }
    // IR {device} {first} {last} [ 'ADD']
    void infoRegister(int32_t device, int32_t first, int32_t last, bool add);
    // IP {device} {first} {last}
    void infoPoll(int32_t device, int32_t first, int32_t last);
    // SD '{instance}'. device and second (each may be null; owned by the
    // caller) receive the numbers of tokens 0 and 1 of the reply, 0 when
    // absent. False without a host or a reply.
    bool instanceLookup(const vorn_string& instance, int32_t* device, int32_t* second) {
        return instanceLookup(vorn_text_arg(instance), device, second);
    }
    bool instanceLookup(const vorn_text_arg& instance, int32_t* device, int32_t* second);
    template <class I>
    bool instanceLookup(const I& instance, int32_t* device, int32_t* second) {
        return instanceLookup(vorn_text_arg(instance), device, second);
    }
    // XI '{panel}' '{pattern}': the control ids the host lists ("," separated).
    vorn_stringlist controlListGet(const vorn_string& panel, const vorn_string& pattern) {
        return controlListGet(vorn_text_arg(panel), vorn_text_arg(pattern));
    }
    vorn_stringlist controlListGet(const vorn_text_arg& panel, const vorn_text_arg& pattern);
    template <class P, class Q>
    vorn_stringlist controlListGet(const P& panel, const Q& pattern) {
        return controlListGet(vorn_text_arg(panel), vorn_text_arg(pattern));
    }
    // Fills the placeholders of format with a1 to a9 and writes the result to
    // the debugger output. The lowest-numbered placeholder in format gets a1,
    // the next a2, and so on (every occurrence of each); the arguments go in
    // as written, never scanned for placeholders themselves. Nothing goes to
    // the host.
    void debugOut(const vorn_string& format, const vorn_string& a1 = vorn_string(),
                  const vorn_string& a2 = vorn_string(), const vorn_string& a3 = vorn_string(),
                  const vorn_string& a4 = vorn_string(), const vorn_string& a5 = vorn_string(),
                  const vorn_string& a6 = vorn_string(), const vorn_string& a7 = vorn_string(),
                  const vorn_string& a8 = vorn_string(), const vorn_string& a9 = vorn_string());

    // --- Alarm actions (only while alarmHandling is set).

    // Applies the action text to every "alm_" control of panel "1".
    void alarmAction(const vorn_string& action);

protected:
    // Sends text (owned by the caller, NUL-terminated) as kind 0 and returns
    // the host's reply, owned by the host: a caller that reads it hands it
    // back with handBack once it has copied what it needs. Null without a host.
    void* send(const char* text);
    // Hands a reply the host returned back to the host (kind 5); it is the
    // host's again and must not be used afterwards. Nothing for null.
    void handBack(void* reply);

    vorn_client_callback* host;  // borrowed, may be null
    vorn_string path;            // panel directory
    bool alarmHandling;          // set by a derived script to intercept alarm buttons

private:
    void interceptButton(buttonNotify* notification);
};
