/*
 * Holds the commands a component sends during a call against a model of the lock. on() takes the
 * events in order: a call opens an empty list, the commands sent during it are gathered, and its
 * return runs the comparison, since only then is the list complete. finish_call folds the commands
 * into shown_, moves the model by the kind of call, then compares the IW commands and the display.
 * Findings wait in broken_ until on() hands them back.
 */
#include "checks/lock_promise.h"

#include <climits>

#include "util/text_util.h"
#include "vorn_protocol.h"

namespace vorn_host {

namespace {

const char* const panel_id = "1";
const char* const control_id = "1";
const char* const unknown_state = "enum_unknown";
const char* const locked_state = "dest_locked";
const char* const unlocked_state = "dest_unlocked";

// What the component sees of a text the host passes: the bytes up to the
// first NUL.
std::string as_c_text(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string describe(const std::optional<bool>& enabled, const std::optional<std::string>& statesheet) {
    std::string text = statesheet ? "statesheet=" + *statesheet : "no statesheet set";
    if (enabled) text += *enabled ? ", enabled" : ", disabled";
    return text;
}

const check_kind lock_kind = {"lock", "lock", [] { return std::unique_ptr<check>(new lock_promise); }};
// Must stay below lock_kind: objects of one source file are initialized in the order they are
// defined, and this one uses it.
const check_registration registered(lock_kind);

}  // namespace

// Skips blanks, takes one optional sign and reads digits up to the first other character: " -12x"
// gives -12, and a text without digits gives 0.
int32_t lock_promise::text_number(const std::string& text) {
    size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (i < text.size() && blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Stopping at the limit keeps the 64-bit magnitude from overflowing on a long run of
        // digits. The negative limit is one larger, so "-2147483648" is exact, while "4294967297"
        // gives 2147483647.
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// "a.b=c" gives name "a" and value "c". Without a "." or "=" the whole text is the name and the
// value stays empty, as it does when 32 dots come before the "=".
void lock_promise::split_command(const std::string& text, std::string& name, std::string& value) {
    // The name ends at the first "." or "="; the value follows the first "="
    // met while fewer than 32 sub-fields were cut (the scan stops at 32).
    name.clear();
    value.clear();
    size_t name_end = std::string::npos;
    int subs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (subs == 32) break;
        if (text[i] == '.') {
            if (name_end == std::string::npos) name_end = i;
            ++subs;
        } else if (text[i] == '=') {
            if (name_end == std::string::npos) name_end = i;
            value = text.substr(i + 1);
            break;
        }
    }
    name = text.substr(0, name_end);
}

std::string lock_promise::first_token(const std::string& reply) {
    // Token 0 starts at the first character and ends at the first blank or
    // quote, both of which the decoder replaces by NUL.
    return reply.substr(0, reply.find_first_of(" '"));
}

std::vector<broken_promise> lock_promise::on(const event& e) {
    if (std::holds_alternative<ev::began>(e)) {
        alive_ = false;
        in_call_ = false;
        sent_.clear();
    } else if (const auto* c = std::get_if<ev::called>(&e)) {
        in_call_ = true;
        call_ = c->what;
        sent_.clear();
    } else if (const auto* c = std::get_if<ev::command_sent>(&e)) {
        // Commands sent outside a call are dropped, since no return would judge them.
        if (in_call_) sent_.push_back(*c);
    } else if (const auto* r = std::get_if<ev::returned>(&e)) {
        returned(*r);
    }
    std::vector<broken_promise> found;
    // The swap leaves broken_ empty, so a finding is returned for one event only.
    found.swap(broken_);
    return found;
}

void lock_promise::returned(const ev::returned& r) {
    if (!in_call_) return;
    in_call_ = false;
    if (call_.call == delivery::factory) {
        // A factory that returned no script leaves the checker idle: later returns stop at the
        // alive_ test until a factory call succeeds. The model is reset here, before finish_call,
        // so that commands sent during creation are applied to a blank display and then checked.
        alive_ = r.form == ev::returned::script;
        device_ = index_ = locked_ = 0;
        reported_ = false;
        expected_ = display{false, std::nullopt};
        sheet_why_ = "the lock sets no statesheet when it is created";
        enabled_why_ = "the lock disables its control when it is created";
        shown_ = display();
    } else if (call_.call == delivery::destructor) {
        // The commands of a destructor call are not checked.
        alive_ = false;
        return;
    }
    if (!alive_) return;
    finish_call();
}

std::string lock_promise::slot_name() const { return std::to_string(device_) + "." + std::to_string(index_); }

// The pointer goes into sent_ and holds only until the next call clears the list.
const lock_promise::sent* lock_promise::first_of(vorn_command code) const {
    for (const sent& s : sent_) {
        if (s.command.code == code) return &s;
    }
    return nullptr;
}

// Commands for another panel or control leave the display as it is. CE and CD carry panel and
// control as their first two texts; TP has the "statesheet=" text first, so there they are the
// second and third.
void lock_promise::apply(display& d, const sent& command) const {
    if (command.code == command_code::malformed) return;
    const host_command& c = command.command;
    if ((c.code == vorn_command_ce || c.code == vorn_command_cd) && c.texts[0] == panel_id &&
        c.texts[1] == control_id) {
        d.enabled = c.code == vorn_command_ce;
    } else if (c.code == vorn_command_tp && c.texts[1] == panel_id && c.texts[2] == control_id &&
               c.texts[0].compare(0, 11, "statesheet=") == 0) {
        d.statesheet = c.texts[0].substr(11);
    }
}

// The commands are applied in the order sent, so the last CE, CD or statesheet decides what is
// compared. Calls that are no notification, such as the factory, skip the switch and are still
// checked, with no IW allowed.
void lock_promise::finish_call() {
    for (const sent& s : sent_) apply(shown_, s);
    std::vector<std::string> writes;  // the IW the call must send
    std::string rule;                 // what this call may change, when it matters
    if (call_.call == delivery::notification) {
        const std::string text = call_.null_text() ? std::string() : as_c_text(call_.data.text);
        switch (call_.data.kind) {
        case 3: {
            std::string name, value;
            split_command(text, name, value);
            if (name == "instance") {
                const std::string wanted = "SD '" + value + "'";
                const sent* sd = first_of(vorn_command_sd);
                if (!sd) broken("the instance setting " + quoted(text) + " sent no " + wanted);
                else if (sd->text != wanted) broken("the instance setting " + quoted(text) + " sent " + sd->text + ", not " + wanted);
                // The device comes from the reply to the SD actually sent, even when its text was
                // wrong. No SD, or no reply, gives 0, which makes configured() false until a later
                // instance setting brings a device. expected_ stays untouched, so an instance
                // setting that alters the display is reported.
                device_ = sd && sd->reply ? text_number(first_token(*sd->reply)) : 0;
                rule = "an instance setting changes the device, not what is shown; ";
            } else if (name == "index") {
                index_ = text_number(value);
                if (configured()) {
                    expected_ = display{true, std::string(unknown_state)};
                    sheet_why_ = quoted(text) + " set slot " + slot_name() + ", which has not reported since";
                    enabled_why_ = quoted(text) + " set slot " + slot_name();
                    const std::string range = std::to_string(device_) + " " + std::to_string(index_) + " " +
                                              std::to_string(index_);
                    // For device 7 and index 2 these are "IR 7 2 2" and "IP 7 2 2". Either may
                    // come anywhere among the call's commands, and each one missing is reported by
                    // itself.
                    for (const std::string& wanted : {"IR " + range, "IP " + range}) {
                        bool found = false;
                        for (const sent& s : sent_) found = found || s.text == wanted;
                        if (!found) broken("the index setting " + quoted(text) + " with device " + std::to_string(device_) +
                                           " sent no " + wanted);
                    }
                } else {
                    // Only the enabled state changes; the expected statesheet stays what it was
                    // before this setting.
                    expected_.enabled = false;
                    enabled_why_ = quoted(text) + " left device " + std::to_string(device_) + ", index " +
                                   std::to_string(index_) + ": no slot";
                }
            }
            break;
        }
        case 1:
            // A record for another slot changes nothing in the model, so the lock must not react
            // to it on its display either.
            if (call_.data.device == device_ && call_.data.index == index_) {
                locked_ = text_number(text);
                reported_ = true;
                expected_.statesheet = std::string(locked_ != 0 ? locked_state : unlocked_state);
                sheet_why_ = "slot " + slot_name() + " reported " + quoted(text);
            }
            break;
        case 2:
            if (configured()) {
                // locked_ starts at 0, so a press before any report must write '1': with device 7
                // and index 2, "IW 7 '1' 2 0". The press changes neither locked_ nor expected_;
                // the display may follow only when a record reports the new state.
                writes.push_back("IW " + std::to_string(device_) + " '" + (locked_ != 0 ? "0" : "1") + "' " +
                                 std::to_string(index_) + " 0");
            }
            break;
        default: break;
        }
    }
    check_writes(writes);
    check_display(rule);
}

void lock_promise::check_writes(const std::vector<std::string>& expected) {
    std::vector<std::string> writes;
    for (const sent& s : sent_) {
        if (s.command.code == vorn_command_iw) writes.push_back(s.text);
    }
    // Number, order and text must all agree, so a correct IW sent twice is a broken promise too.
    if (writes == expected) return;
    std::string got;
    for (const std::string& w : writes) got += (got.empty() ? "" : ", ") + w;
    if (got.empty()) got = "no IW";
    const std::string state = reported_ ? "last reported state " + std::to_string(locked_) : "no state reported yet";
    if (expected.empty()) {
        const bool press = call_.call == delivery::notification && call_.data.kind == vorn_kind_button;
        broken("sent " + got + " during " + call_.what + "; " +
               (press ? "a press writes nothing without a device and an index above 0 (device " +
                            std::to_string(device_) + ", index " + std::to_string(index_) + ")"
                      : "only a press writes the slot"));
    } else {
        // front() is valid here because the empty list was handled above; finish_call adds at most
        // one entry.
        broken("sent " + got + " for a press; with slot " + slot_name() + " and " + state + " a press sends exactly " +
               expected.front());
    }
}

void lock_promise::check_display(const std::string& rule) {
    // Two unset statesheets compare equal, and an unset one differs from any that is set. An unset
    // expected enabled state is not compared; it arises when shown_ was taken over below before
    // any CE or CD came.
    bool same = shown_.statesheet == expected_.statesheet;
    if (expected_.enabled) same = same && shown_.enabled == expected_.enabled;
    if (same) return;
    broken("control 1 of panel 1 shows " + describe(shown_.enabled, shown_.statesheet) + " after " + call_.what +
           ", but the lock promised " + describe(expected_.enabled, expected_.statesheet) + " (" + rule + sheet_why_ +
           "; " + enabled_why_ + ")");
    // Later calls are measured from the state shown now. The reasons change with it, or the next
    // message would explain the new expectation by an older setting or record.
    expected_ = shown_;
    sheet_why_ = enabled_why_ = "as shown after the last broken promise";
}

void lock_promise::broken(const std::string& message) {
    broken_.push_back({fault_id::broken_promise, "the lock's promise: " + message});
}

}  // namespace vorn_host
