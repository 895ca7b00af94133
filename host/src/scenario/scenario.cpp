#include "scenario/scenario.h"

#include <sstream>

#include "util/text_util.h"

namespace vorn_host {

bool is_event(step_kind kind) {
    switch (kind) {
    case step_kind::create:
    case step_kind::destroy:
    case step_kind::script:
    case step_kind::press:
    case step_kind::change:
    case step_kind::info:
    case step_kind::number:
    case step_kind::data:
    case step_kind::extra:
    case step_kind::raw:
    case step_kind::deliver: return true;
    default: return false;
    }
}

bool is_setup(step_kind kind) {
    switch (kind) {
    case step_kind::instance:
    case step_kind::slot:
    case step_kind::reply_rule:
    case step_kind::reply_clear:
    case step_kind::hold: return true;
    default: return false;
    }
}

namespace {

// Reads one line word by word; the rest of the line is a text argument.
class cursor {
public:
    explicit cursor(const std::string& line) : line_(line) {}

    bool at_end() {
        skip();
        return pos_ >= line_.size();
    }

    // The next word (a double-quoted one may hold blanks); false at the end
    // or on a bad quoted word.
    bool word(std::string& out) {
        skip();
        if (pos_ >= line_.size()) return false;
        if (line_[pos_] == '"') {
            if (!read_quoted(line_, pos_, out, error_)) return false;
            if (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t') {
                error_ = "a blank must follow a quoted text";
                return false;
            }
            return true;
        }
        size_t end = line_.find_first_of(" \t", pos_);
        if (end == std::string::npos) end = line_.size();
        out = line_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }

    // The rest of the line as a text: "null" (when allowed) is the null
    // pointer, a double-quoted text is read with its escapes and must end the
    // line, anything else is taken as written.
    bool text(std::string& out, bool& null, bool allow_null) {
        skip();
        std::string rest = line_.substr(pos_);
        pos_ = line_.size();
        null = false;
        if (allow_null && rest == "null") {
            null = true;
            out.clear();
            return true;
        }
        if (!rest.empty() && rest[0] == '"') {
            size_t at = 0;
            if (!read_quoted(rest, at, out, error_)) return false;
            if (!trim_left(rest.substr(at)).empty()) {
                error_ = "nothing may follow a quoted text";
                return false;
            }
            return true;
        }
        out = rest;
        return true;
    }

    void consume() { pos_ = line_.size(); }

    std::string raw_rest() {
        skip();
        return line_.substr(pos_);
    }

    const std::string& error() const { return error_; }

private:
    void skip() {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    }
    const std::string& line_;
    size_t pos_ = 0;
    std::string error_;
};

bool is_command_word(const std::string& word) {
    return word.size() == 2 && word[0] >= 'A' && word[0] <= 'Z' && word[1] >= 'A' && word[1] <= 'Z';
}

struct line_parser {
    cursor& in;
    step& s;
    std::string error;

    bool fail(const std::string& message) {
        error = message;
        return false;
    }
    bool fail_word(const std::string& what) {
        return fail(in.error().empty() ? "expected " + what : in.error());
    }
    bool number(int32_t& out, const std::string& what) {
        std::string word;
        if (!in.word(word)) return fail_word(what);
        if (!parse_int(word, out)) return fail(what + " must be a 32-bit integer, found " + quoted(word));
        return true;
    }
    bool end() {
        if (!in.at_end()) return fail("unexpected " + quoted(in.raw_rest()) + " at the end of the line");
        return true;
    }
    bool text(bool allow_null, bool required, const std::string& what) {
        if (required && in.at_end()) return fail("expected " + what);
        if (!in.text(s.text, s.null, allow_null)) return fail(in.error());
        return true;
    }
    // DEVICE INDEX VALUE
    bool slot_line(bool allow_null) {
        return number(s.a, "a device number") && number(s.b, "an index") &&
               text(allow_null, true, "a value (write \"\" for the empty text)");
    }

    bool expect() {
        std::string rest = in.raw_rest();
        std::string word;
        cursor probe(rest);
        if (!rest.empty() && rest[0] == '"') {
            s.kind = step_kind::expect_command;
            return text(false, true, "a command text");
        }
        if (!probe.word(word)) return fail("expected what to expect: a command, none, result, control, panel, slot, diag or no diag");
        if (is_command_word(word)) {
            s.kind = step_kind::expect_command;
            return text(false, true, "a command text");
        }
        in.word(word);
        if (word == "none") {
            s.kind = step_kind::expect_none;
            return end();
        }
        if (word == "result") {
            s.kind = step_kind::expect_result;
            return text(true, true, "a text or null");
        }
        if (word == "diag") {
            s.kind = step_kind::expect_diag;
            return text(false, true, "the diagnostic text");
        }
        if (word == "no") {
            if (!in.word(word) || word != "diag") return fail("expected expect no diag");
            s.kind = step_kind::expect_no_diag;
            return end();
        }
        if (word == "slot") {
            s.kind = step_kind::expect_slot;
            return slot_line(true);
        }
        if (word == "panel") {
            s.kind = step_kind::expect_panel;
            if (!in.word(s.name)) return fail_word("a panel id");
            std::string state;
            if (!in.word(state) || (state != "shown" && state != "absent")) return fail("expected shown or absent");
            s.shown = state == "shown";
            return end();
        }
        if (word == "control") {
            s.kind = step_kind::expect_control;
            if (!in.word(s.name)) return fail_word("a panel id");
            if (!in.word(s.control)) return fail_word("a control id");
            std::string check;
            while (in.word(check)) {
                control_check c;
                if (check == "enabled") c.kind = control_check::enabled;
                else if (check == "disabled") c.kind = control_check::disabled;
                else {
                    size_t eq = check.find('=');
                    if (eq == std::string::npos || eq == 0) {
                        return fail("expected enabled, disabled or {property}={value}, found " + quoted(check));
                    }
                    c.name = check.substr(0, eq);
                    c.value = check.substr(eq + 1);
                }
                s.checks.push_back(c);
            }
            if (!in.error().empty()) return fail(in.error());
            if (s.checks.empty()) return fail("expected at least one check: enabled, disabled or {property}={value}");
            return true;
        }
        return fail("unknown expectation " + quoted(word) +
                    " (expected a command, none, result, control, panel, slot, diag or no diag)");
    }

    bool parse() {
        std::string keyword;
        in.word(keyword);
        if (keyword == "instance") {
            s.kind = step_kind::instance;
            if (!in.word(s.name)) return fail_word("an instance name");
            if (!number(s.a, "a device number")) return false;
            if (!in.at_end()) {
                int32_t second = 0;
                if (!number(second, "a second number")) return false;
                s.second = second;
            }
            return end();
        }
        if (keyword == "slot") {
            s.kind = step_kind::slot;
            return slot_line(false);
        }
        if (keyword == "change" || keyword == "info") {
            s.kind = keyword == "change" ? step_kind::change : step_kind::info;
            return slot_line(false);
        }
        if (keyword == "reply") {
            std::string rest = in.raw_rest();
            if (rest == "clear") {
                s.kind = step_kind::reply_clear;
                return true;
            }
            s.kind = step_kind::reply_rule;
            if (rest.compare(0, 5, "once ") == 0) {
                s.once = true;
                rest = trim_left(rest.substr(5));
            }
            size_t arrow = rest.find(" -> ");
            if (arrow == std::string::npos) return fail("expected reply [once] {pattern} -> {text|null}");
            s.name = trim_right(rest.substr(0, arrow));
            if (s.name.empty()) return fail("the pattern is empty");
            std::string reply = rest.substr(arrow + 4);
            cursor r(reply);
            if (!r.text(s.text, s.null, true)) return fail(r.error());
            in.consume();
            return true;
        }
        if (keyword == "hold" || keyword == "deliver" || keyword == "create" || keyword == "delete") {
            s.kind = keyword == "hold"      ? step_kind::hold
                     : keyword == "deliver" ? step_kind::deliver
                     : keyword == "create"  ? step_kind::create
                                            : step_kind::destroy;
            return end();
        }
        if (keyword == "script" || keyword == "data" || keyword == "extra") {
            s.kind = keyword == "script" ? step_kind::script : keyword == "data" ? step_kind::data : step_kind::extra;
            return text(true, false, "");
        }
        if (keyword == "press") {
            s.kind = step_kind::press;
            if (!in.word(s.name)) return fail_word("a control id");
            s.given = !in.at_end();
            return text(true, false, "");
        }
        if (keyword == "number") {
            s.kind = step_kind::number;
            return number(s.a, "a number") && end();
        }
        if (keyword == "raw") {
            s.kind = step_kind::raw;
            if (!number(s.a, "a kind")) return false;
            if (s.a == 1 || s.a == 2 || s.a == 5) {
                return fail("raw cannot send kind " + std::to_string(s.a) +
                            " (use info, press; kind 5 only hands back what the component gave)");
            }
            std::string form;
            if (!in.word(form) || form == "null") {
                s.raw = raw_data::null;
                return end();
            }
            if (form == "word") {
                s.raw = raw_data::word;
                return number(s.b, "the data word") && end();
            }
            if (form == "text") {
                s.raw = raw_data::text;
                return text(false, false, "");
            }
            return fail("expected null, word {N} or text {TEXT}, found " + quoted(form));
        }
        if (keyword == "expect") return expect();
        if (keyword == "show") {
            std::string word;
            if (!in.word(word)) {
                s.kind = step_kind::show_panels;
                return true;
            }
            s.kind = word == "devices" ? step_kind::show_devices : step_kind::show_panels;
            if (s.kind == step_kind::show_panels) s.name = word;
            return end();
        }
        return fail("unknown line " + quoted(keyword));
    }
};

}  // namespace

line_result parse_scenario_line(const std::string& text, int line, step& out, std::string& error) {
    std::string body = trim_left(trim_right(text));
    if (body.empty() || body[0] == '#') return line_result::blank;
    out = step();
    out.line = line;
    out.source = body;
    cursor c(body);
    line_parser p{c, out, {}};
    if (!p.parse()) {
        error = p.error;
        return line_result::error;
    }
    return line_result::step;
}

scenario_parse parse_scenario(const std::string& file, const std::string& text) {
    scenario_parse result;
    result.content.file = file;
    std::vector<step>& steps = result.content.steps;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    bool created = false;  // a create was seen
    bool alive = false;    // a script exists at this point
    auto add_implied = [&](step_kind kind, int at, const std::string& source) {
        step s;
        s.kind = kind;
        s.line = at;
        s.source = source;
        steps.push_back(s);
    };
    while (std::getline(in, raw)) {
        ++line;
        step s;
        std::string error;
        line_result one = parse_scenario_line(raw, line, s, error);
        if (one == line_result::blank) continue;
        if (one == line_result::error) {
            result.error = file + ":" + std::to_string(line) + ": " + error;
            return result;
        }
        if (s.kind == step_kind::create) {
            if (alive) {
                result.error = file + ":" + std::to_string(line) + ": create while a script exists (delete it first)";
                return result;
            }
            created = alive = true;
        } else if (s.kind == step_kind::destroy) {
            if (!alive) {
                result.error = file + ":" + std::to_string(line) + ": delete without a script";
                return result;
            }
            alive = false;
        } else if (!is_setup(s.kind) && !alive && (is_event(s.kind) || !created)) {
            if (created) {
                result.error = file + ":" + std::to_string(line) + ": the script was deleted (add create)";
                return result;
            }
            add_implied(step_kind::create, line, "create (implied)");
            created = alive = true;
        }
        steps.push_back(s);
    }
    if (!created) add_implied(step_kind::create, line, "create (implied)");
    if (alive || !created) add_implied(step_kind::destroy, line, "delete (at the end)");
    result.ok = true;
    return result;
}

scenario_parse read_scenario(const std::string& path) {
    std::string text;
    if (!read_text_file(path, text)) {
        scenario_parse result;
        result.error = "cannot read scenario " + path;
        return result;
    }
    return parse_scenario(path, text);
}

}  // namespace vorn_host
