// checks/: what a component is held to besides the boundary: promise checks, module file checks.
//
// The router lock button's promise, checked after every call into it.
//
// The checker keeps its own picture of the lock, made only from what the host
// gave it (script commands, info records, presses) and the replies the host
// sent back (SD), and compares the lock's control with it:
//
//   device   the first token of the last SD reply read as a number (0 when
//            no reply came), set by every instance setting
//   index    the number of the last index setting
//   locked   the number of the last info record that matched the current
//            device and index
//
// What the lock promises, and the checker holds it to:
// - the state shown (control "1" of panel "1", as the lock's CE, CD and TP
//   statesheet commands set it): after an index setting with a known device
//   and an index above 0, the control is enabled and shows "enum_unknown";
//   after an info record for the current device and index it shows
//   "dest_locked" for a non-zero value and "dest_unlocked" for zero; after any
//   other index setting the control is disabled and shows what it showed; an
//   instance setting changes neither;
// - every IW goes to the current device and index: a press with a known
//   device and an index above 0 sends exactly IW {device} '{v}' {index} 0,
//   where v is the opposite of the last reported state ("1" when none was
//   reported; the state survives instance and index settings); a press
//   without them, and every other call, sends no IW;
// - the slot is registered and polled where it is: an index setting with a
//   known device sends IR {device} {index} {index} and IP {device} {index}
//   {index}; an instance setting sends SD '{instance}'.
// Texts are read as the component reads them: up to their first NUL byte;
// script commands split as parsedCommand splits them; numbers as the string
// library reads them (optional blanks, a sign, digits, saturating at the
// 32-bit limits).
//
// A broken promise is reported to the session, which makes it a fault at
// the call that broke it. The check registers itself as "lock", picked by
// --promise lock and by default for a module whose InternalName is "lock".
// After reporting, the checker takes what is shown as its new starting point,
// so one wrong state is reported once, not after every later call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/check.h"
#include "vorn_protocol.h"

namespace vorn_host {

class lock_promise : public check {
public:
    std::vector<broken_promise> on(const event& e) override;

    // The pieces of the lock's reading, for tests.
    // The integer a text spells, as the string library reads it.
    static int32_t text_number(const std::string& text);
    // Name and value of a script command, as parsedCommand splits it.
    static void split_command(const std::string& text, std::string& name, std::string& value);
    // Token 0 of an SD reply, as decodeVORNString with the quote "'" gives it.
    static std::string first_token(const std::string& reply);

private:
    struct display {
        std::optional<bool> enabled;           // nothing: never set
        std::optional<std::string> statesheet;  // nothing: never set
    };
    using sent = ev::command_sent;

    void returned(const ev::returned& r);
    void finish_call();
    // The first command of the call with the code, or null.
    const sent* first_of(vorn_command code) const;
    void apply(display& d, const sent& command) const;
    void check_writes(const std::vector<std::string>& expected);
    void check_display(const std::string& rule);
    void broken(const std::string& message);
    bool configured() const { return device_ != 0 && index_ > 0; }
    std::string slot_name() const;

    std::vector<broken_promise> broken_;  // found during the current event
    bool alive_ = false;
    bool in_call_ = false;
    delivery call_;
    std::vector<sent> sent_;

    int32_t device_ = 0;
    int32_t index_ = 0;
    int32_t locked_ = 0;
    bool reported_ = false;  // a state was reported since the script began
    display expected_;
    std::string sheet_why_;    // where the expected statesheet comes from
    std::string enabled_why_;  // where the expected enabled state comes from
    display shown_;          // as the lock's commands set it
};

}  // namespace vorn_host
