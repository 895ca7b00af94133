/*
 * Turns a JSON object into a typed action, and a typed action into one line of the scenario
 * language. action_from_json looks at "do" first, then reads the fields of that kind through
 * get_text and get_int, which check type and size and word the error. scenario_line takes the
 * filled action, quotes its arguments where needed and has parse_scenario_line read the result, so
 * a line that is not a step is not handed out as a success. The functions share no state: a
 * failure is a false return with the reason in error.
 */
#include "serve/actions.h"

#include "scenario/scenario.h"
#include "util/text_util.h"

namespace vorn_host::serve {

namespace {

using json = nlohmann::json;

// The unsigned loop variable matters: with a signed char, UTF-8 bytes from 0x80 up would be
// negative and count as control bytes. Tab counts as one here.
bool has_control_byte(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// Field readers: each names the field in its message.
bool get_text(const json& o, const char* field, std::string& out, bool& null, bool allow_null, bool required,
              std::string& error) {
    null = false;
    auto it = o.find(field);
    // A missing optional field succeeds and leaves out untouched, so the caller's default stands.
    if (it == o.end()) {
        if (required) error = std::string("the action needs \"") + field + "\"";
        return !required;
    }
    // Where null is not allowed, a JSON null falls through to the string check and is refused
    // there.
    if (it->is_null() && allow_null) {
        null = true;
        out.clear();
        return true;
    }
    if (!it->is_string()) {
        error = std::string("\"") + field + "\" must be a text" + (allow_null ? " or null" : "");
        return false;
    }
    out = it->get<std::string>();
    if (out.size() > action_text_limit) {
        error = std::string("\"") + field + "\" is longer than " + std::to_string(action_text_limit) + " bytes";
        return false;
    }
    return true;
}

bool get_int(const json& o, const char* field, int32_t& out, std::string& error) {
    auto it = o.find(field);
    if (it == o.end()) {
        error = std::string("the action needs \"") + field + "\"";
        return false;
    }
    // True for signed and unsigned integers alike, but a number held as floating point, such as
    // 5.0, is refused.
    if (!it->is_number_integer()) {
        error = std::string("\"") + field + "\" must be a whole number";
        return false;
    }
    // An unsigned value above INT32_MAX becomes INT64_MAX so that the range check below refuses
    // it. Converted directly, 18446744073709551615 would turn into -1 and pass as a valid number.
    const int64_t n = it->is_number_unsigned() ? (it->get<uint64_t>() > INT32_MAX ? INT64_MAX : it->get<int64_t>())
                                               : it->get<int64_t>();
    if (n < INT32_MIN || n > INT32_MAX) {
        error = std::string("\"") + field + "\" must be a 32-bit integer";
        return false;
    }
    out = static_cast<int32_t>(n);
    return true;
}

}  // namespace

// A bare null stands for the null pointer, so the four-letter text null has to be quoted to stay a
// text. The empty test comes first because text[0], front() and back() need at least one
// character.
std::string text_argument(const std::string& text, bool null) {
    if (null) return "null";
    const bool plain = !text.empty() && text != "null" && text[0] != '"' && text.front() != ' ' &&
                       text.front() != '\t' && text.back() != ' ' && text.back() != '\t' && !has_control_byte(text);
    return plain ? text : vorn_host::quoted(text);
}

// Unlike a text, a word is quoted for a blank anywhere in it, since a plain blank would split it
// into two arguments: the name a b must stay one.
std::string word_argument(const std::string& word) {
    const bool plain = !word.empty() && word[0] != '"' && word.find_first_of(" \t") == std::string::npos &&
                       !has_control_byte(word);
    return plain ? word : vorn_host::quoted(word);
}

bool action_from_json(const json& o, action& out, std::string& error) {
    // Fields not named by the object keep their defaults, with nothing left from an earlier
    // action. After a false return, out may be partly filled and should not be used.
    out = action();
    if (!o.is_object()) {
        error = "an action is a JSON object";
        return false;
    }
    auto what = o.find("do");
    if (what == o.end() || !what->is_string()) {
        error = "the action needs \"do\": press, script, change, number, data, instance, delete, create, line, assert or restart";
        return false;
    }
    const std::string kind = what->get<std::string>();
    // Takes the null flag of fields that do not allow null, for which get_text leaves it false.
    bool ignored = false;
    if (kind == "press") {
        out.kind = action::press;
        if (!get_text(o, "control", out.control, ignored, false, true, error)) return false;
        if (out.control.empty()) {
            error = "\"control\" must not be empty";
            return false;
        }
        // Presence alone counts, so "message":null gives a null message (press 1 null), while no
        // message at all gives press 1.
        out.given = o.contains("message");
        return get_text(o, "message", out.text, out.null, true, false, error);
    }
    if (kind == "script" || kind == "data") {
        out.kind = kind == "script" ? action::script : action::data;
        return get_text(o, "text", out.text, out.null, true, true, error);
    }
    if (kind == "change") {
        out.kind = action::change;
        // The chain stops at the first bad field, so error names that one.
        return get_int(o, "device", out.device, error) && get_int(o, "index", out.index, error) &&
               get_text(o, "value", out.text, ignored, false, true, error);
    }
    if (kind == "number") {
        out.kind = action::number;
        return get_int(o, "number", out.value, error);
    }
    if (kind == "instance") {
        out.kind = action::instance;
        if (!get_text(o, "name", out.name, ignored, false, true, error) || !get_int(o, "device", out.device, error)) {
            return false;
        }
        if (out.name.empty()) {
            error = "\"name\" must not be empty";
            return false;
        }
        // A null second is the same as none. The contains test must come first, because operator[]
        // on a const object requires the key to exist.
        if (o.contains("second") && !o["second"].is_null()) {
            int32_t second = 0;
            if (!get_int(o, "second", second, error)) return false;
            out.second = second;
        }
        return true;
    }
    if (kind == "delete" || kind == "create" || kind == "restart") {
        out.kind = kind == "delete" ? action::destroy : kind == "create" ? action::create : action::restart;
        return true;
    }
    if (kind == "assert") {
        out.kind = action::assert_state;
        return true;
    }
    if (kind == "open") {
        out.kind = action::open_scenario;
        // Read without get_text because a whole scenario may be up to opened_scenario_limit (61440
        // bytes), more than the 16384 that get_text accepts.
        auto text = o.find("text");
        if (text == o.end() || !text->is_string()) {
            error = "\"text\" must be the scenario's text";
            return false;
        }
        out.text = text->get<std::string>();
        if (out.text.size() > opened_scenario_limit) {
            error = "the scenario is longer than " + std::to_string(opened_scenario_limit) + " bytes";
            return false;
        }
        if (!get_text(o, "name", out.name, ignored, false, false, error)) return false;
        // Covers both a missing name and an empty one.
        if (out.name.empty()) out.name = "opened.scenario";
        return true;
    }
    if (kind == "step") {
        out.kind = action::step_scenario;
        return true;
    }
    if (kind == "run") {
        out.kind = action::run_scenario;
        auto lines = o.find("breakpoints");
        if (lines == o.end()) return true;
        if (!lines->is_array() || lines->size() > 10000) {
            error = "\"breakpoints\" must be a list of line numbers";
            return false;
        }
        for (const auto& n : *lines) {
            // The upper bound keeps the cast to int32_t below lossless. An unsigned value too big
            // for int64_t converts to a negative one and fails the lower bound.
            if (!n.is_number_integer() || n.get<int64_t>() < 1 || n.get<int64_t>() > 100000000) {
                error = "\"breakpoints\" must be a list of line numbers";
                return false;
            }
            out.lines.push_back(static_cast<int32_t>(n.get<int64_t>()));
        }
        return true;
    }
    if (kind == "line") {
        out.kind = action::line;
        // Only type and length are checked here; scenario_line checks the content.
        return get_text(o, "line", out.text, ignored, false, true, error);
    }
    error = "unknown action \"" + kind + "\"";
    return false;
}

bool scenario_line(const action& a, std::string& line, std::string& error) {
    switch (a.kind) {
    case action::press:
        line = "press " + word_argument(a.control) + (a.given ? " " + text_argument(a.text, a.null) : "");
        break;
    case action::script: line = "script " + text_argument(a.text, a.null); break;
    case action::data: line = "data " + text_argument(a.text, a.null); break;
    case action::change:
        line = "change " + std::to_string(a.device) + " " + std::to_string(a.index) + " " + text_argument(a.text, false);
        break;
    case action::number: line = "number " + std::to_string(a.value); break;
    case action::instance:
        line = "instance " + word_argument(a.name) + " " + std::to_string(a.device) +
               (a.second ? " " + std::to_string(*a.second) : "");
        break;
    case action::destroy: line = "delete"; break;
    case action::create: line = "create"; break;
    case action::restart:
    case action::assert_state:
    case action::open_scenario:
    case action::step_scenario:
    // Returns before the read-back below, which would refuse an empty line because it is not a
    // step.
    case action::run_scenario: line.clear(); return true;
    case action::line: {
        if (a.text.find_first_of("\r\n") != std::string::npos) {
            error = "one line at a time";
            return false;
        }
        for (unsigned char c : a.text) {
            // Tab is let through, as it is a blank between words; other control bytes must be
            // written as escapes.
            if ((c < 0x20 && c != '\t') || c == 0x7f) {
                error = "control bytes go in a quoted text as \\xHH";
                return false;
            }
        }
        step s;
        std::string why;
        const line_result read = parse_scenario_line(a.text, 1, s, why);
        if (read == line_result::blank) {
            error = "the line is empty (or a comment)";
            return false;
        }
        if (read == line_result::error) {
            error = why;
            return false;
        }
        // This leaves out the expect and show steps, which parse correctly but are neither events
        // nor setup.
        if (!is_event(s.kind) && !is_setup(s.kind)) {
            error = "only setup and event lines can be played here (the saved scenario gets the expect lines)";
            return false;
        }
        line = s.source;
        return true;
    }
    }
    // Every line made above reads back as one step of the language.
    step s;
    std::string why;
    // Only the outcome counts here and the parsed step is dropped. It catches quoting or
    // formatting above that no longer agrees with the parser, before the line is played or saved.
    if (parse_scenario_line(line, 1, s, why) != line_result::step) {
        error = "internal: the line " + vorn_host::quoted(line) + " does not read back: " + why;
        return false;
    }
    return true;
}

}  // namespace vorn_host::serve
