#include "scenario/scenario.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "util/file_read.h"
#include "util/text_util.h"
#include "vorn_client_callback.h"

namespace vorn_host {

// Kinds not listed fall to false, so a new kind that calls into the component has to be added
// here. parse_scenario relies on this to refuse such a line after a delete.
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

// parse_scenario lets these kinds through whether or not a script exists, and they never cause an
// implied create. Expectations and show lines are in neither this group nor is_event, which is how
// a caller asking both can single them out.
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
    // Keeps a reference to the line, not a copy, so the string must outlive the cursor; a
    // temporary must not be passed.
    explicit cursor(const std::string& line) : line_(line) {}

    bool at_end() {
        skip();
        return pos_ >= line_.size();
    }

    // The next word (a double-quoted one may hold blanks); false at the end
    // or on a bad quoted word.
    bool word(std::string& out) {
        // False with an empty error() means the line has ended; false with a message there means a
        // bad quoted word. fail_word and the loop over control checks tell the two apart this way.
        skip();
        if (pos_ >= line_.size()) return false;
        // Quotes count only at the start of a word: text="a b" is read as two words, text="a and
        // b", while "text=a b" is one.
        if (line_[pos_] == '"') {
            if (!read_quoted(line_, pos_, out, error_)) return false;
            // Without this test "a"b would pass as the word a followed by the word b.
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
        // The whole rest is claimed at once, so nothing can be read after a text and callers need
        // no end() check behind it.
        std::string rest = line_.substr(pos_);
        pos_ = line_.size();
        null = false;
        // Compared before quotes are looked at: the bare word null is the null pointer, while
        // "null" in quotes is the four-letter text. Where null is not allowed, the bare word is
        // that text too.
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

    // Marks the line as fully read when its last argument was parsed through another cursor, as
    // the reply text is.
    void consume() { pos_ = line_.size(); }

    // Moves past leading blanks only, so the words returned can still be read afterwards. expect
    // and reply use this to look ahead.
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

// Two capital ASCII letters: AB counts, while A1, Ab and ABC do not. The keywords after expect are
// lower case, so none of them can be taken for a command; a command text that starts in another
// way has to be quoted.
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
    // A bad quoted word has left its own message in the cursor, which says more than a missing
    // argument would, so that message wins.
    bool fail_word(const std::string& what) {
        return fail(in.error().empty() ? "expected " + what : in.error());
    }
    bool number(int32_t& out, const std::string& what) {
        std::string word;
        if (!in.word(word)) return fail_word(what);
        if (!parse_int(word, out)) return fail(what + " must be a 32-bit integer, found " + quoted(word));
        return true;
    }
    // Ends every line of fixed shape, so that leftovers are an error rather than ignored: hold now
    // fails and names the word now.
    bool end() {
        if (!in.at_end()) return fail("unexpected " + quoted(in.raw_rest()) + " at the end of the line");
        return true;
    }
    // The rest of the line as a text; no value when it says null (and may).
    bool text(std::optional<std::string>& out, bool allow_null, bool required, const std::string& what) {
        // Required means that something is written, not that the text has content: "" passes and
        // gives the empty text. When not required, a line such as script with nothing after it
        // gives the empty text, not null.
        if (required && in.at_end()) return fail("expected " + what);
        std::string value;
        bool null = false;
        if (!in.text(value, null, allow_null)) return fail(in.error());
        out = null ? std::nullopt : std::optional<std::string>(value);
        return true;
    }
    // For fields that cannot be null. With null not allowed, a successful inner call has always
    // set a value, which the dereference depends on.
    bool text(std::string& out, bool required, const std::string& what) {
        std::optional<std::string> value;
        if (!text(value, false, required, what)) return false;
        out = *value;
        return true;
    }
    // Sets the kind and a fresh T in the variant together, so that step::get finds the type that
    // belongs to the kind. The reference points into s.args and ends with the next call, which
    // replaces the content.
    template <class T>
    T& args(step_kind kind) {
        s.kind = kind;
        return s.args.emplace<T>();
    }
    // DEVICE INDEX VALUE
    bool slot_line(step_kind kind, bool allow_null) {
        // The && chain reads the three arguments in their order on the line. With allow_null
        // false, slot 3 0 null stores the four-letter text; expect slot passes true, and there
        // null means no value.
        auto& a = args<step_args::slot>(kind);
        return number(a.device, "a device number") && number(a.index, "an index") &&
               text(a.value, allow_null, true, "a value (write \"\" for the empty text)");
    }
    bool text_line(step_kind kind, bool allow_null, bool required, const std::string& what) {
        return text(args<step_args::text>(kind).value, allow_null, required, what);
    }
    bool bare(step_kind kind) {
        args<step_args::none>(kind);
        return end();
    }

    bool expect() {
        // The first word is probed on a copy so that in stays in front of it: for expect AB 1 2
        // the expected text is all of AB 1 2, not just what follows AB. A rest that starts with a
        // quote is a command text whatever it holds.
        std::string rest = in.raw_rest();
        std::string word;
        cursor probe(rest);
        if (!rest.empty() && rest[0] == '"') return text_line(step_kind::expect_command, false, true, "a command text");
        if (!probe.word(word)) return fail("expected what to expect: a command, none, result, control, panel, slot, diag or no diag");
        if (is_command_word(word)) return text_line(step_kind::expect_command, false, true, "a command text");
        // The word was not a command, so it is now taken from the real cursor and the branches
        // below read what follows it.
        in.word(word);
        if (word == "none") return bare(step_kind::expect_none);
        if (word == "result") return text_line(step_kind::expect_result, true, true, "a text or null");
        if (word == "diag") return text_line(step_kind::expect_diag, false, true, "the diagnostic text");
        if (word == "no") {
            if (!in.word(word) || word != "diag") return fail("expected expect no diag");
            return bare(step_kind::expect_no_diag);
        }
        if (word == "slot") return slot_line(step_kind::expect_slot, true);
        if (word == "panel") {
            auto& a = args<step_args::panel>(step_kind::expect_panel);
            if (!in.word(a.id)) return fail_word("a panel id");
            std::string state;
            if (!in.word(state) || (state != "shown" && state != "absent")) return fail("expected shown or absent");
            a.shown = state == "shown";
            return end();
        }
        if (word == "control") {
            auto& a = args<step_args::control>(step_kind::expect_control);
            if (!in.word(a.panel)) return fail_word("a panel id");
            if (!in.word(a.id)) return fail_word("a control id");
            std::string check;
            while (in.word(check)) {
                control_check c;
                if (check == "enabled") c.kind = control_check::enabled;
                else if (check == "disabled") c.kind = control_check::disabled;
                else {
                    // The first equals sign splits the check: text=a=b is the property text with
                    // the value a=b, and text= asks for an empty value. An equals sign in front
                    // leaves no property name and is refused. The kind keeps its default,
                    // property.
                    size_t eq = check.find('=');
                    if (eq == std::string::npos || eq == 0) {
                        return fail("expected enabled, disabled or {property}={value}, found " + quoted(check));
                    }
                    c.name = check.substr(0, eq);
                    c.value = check.substr(eq + 1);
                }
                a.checks.push_back(c);
            }
            // A bad quoted word also ends the loop. Without this test the checks before it would
            // be accepted and the rest of the line silently dropped.
            if (!in.error().empty()) return fail(in.error());
            if (a.checks.empty()) return fail("expected at least one check: enabled, disabled or {property}={value}");
            return true;
        }
        return fail("unknown expectation " + quoted(word) +
                    " (expected a command, none, result, control, panel, slot, diag or no diag)");
    }

    bool parse() {
        std::string keyword;
        in.word(keyword);
        if (keyword == "instance") {
            auto& a = args<step_args::instance>(step_kind::instance);
            if (!in.word(a.name)) return fail_word("an instance name");
            if (!number(a.device, "a device number")) return false;
            if (!in.at_end()) {
                int32_t second = 0;
                if (!number(second, "a second number")) return false;
                a.second = second;
            }
            return end();
        }
        if (keyword == "slot") return slot_line(step_kind::slot, false);
        if (keyword == "change") return slot_line(step_kind::change, false);
        if (keyword == "info") return slot_line(step_kind::info, false);
        if (keyword == "reply") {
            std::string rest = in.raw_rest();
            if (rest == "clear") {
                args<step_args::none>(step_kind::reply_clear);
                return true;
            }
            auto& a = args<step_args::reply>(step_kind::reply_rule);
            if (rest.compare(0, 5, "once ") == 0) {
                a.once = true;
                rest = trim_left(rest.substr(5));
            }
            size_t arrow = rest.find(" -> ");
            if (arrow == std::string::npos) return fail("expected reply [once] {pattern} -> {text|null}");
            a.pattern = trim_right(rest.substr(0, arrow));
            if (a.pattern.empty()) return fail("the pattern is empty");
            std::string reply = rest.substr(arrow + 4);
            cursor r(reply);
            std::string value;
            bool null = false;
            if (!r.text(value, null, true)) return fail(r.error());
            a.text = null ? std::nullopt : std::optional<std::string>(value);
            in.consume();
            return true;
        }
        if (keyword == "hold") return bare(step_kind::hold);
        if (keyword == "deliver") return bare(step_kind::deliver);
        if (keyword == "create") return bare(step_kind::create);
        if (keyword == "delete") return bare(step_kind::destroy);
        if (keyword == "script") return text_line(step_kind::script, true, false, "");
        if (keyword == "data") return text_line(step_kind::data, true, false, "");
        if (keyword == "extra") return text_line(step_kind::extra, true, false, "");
        if (keyword == "press") {
            auto& a = args<step_args::press>(step_kind::press);
            if (!in.word(a.control)) return fail_word("a control id");
            a.given = !in.at_end();
            if (!a.given) return true;
            return text(a.message, true, false, "");
        }
        if (keyword == "number") {
            auto& a = args<step_args::number>(step_kind::number);
            return number(a.value, "a number") && end();
        }
        if (keyword == "raw") {
            auto& a = args<step_args::raw>(step_kind::raw);
            if (!number(a.kind, "a kind")) return false;
            if (a.kind == vorn_kind_info || a.kind == vorn_kind_button || a.kind == vorn_kind_release) {
                return fail("raw cannot send kind " + std::to_string(a.kind) +
                            " (use info, press; kind 5 only hands back what the component gave)");
            }
            std::string form;
            if (!in.word(form) || form == "null") {
                a.data = raw_data::null;
                return end();
            }
            if (form == "word") {
                a.data = raw_data::word;
                return number(a.word, "the data word") && end();
            }
            if (form == "text") {
                a.data = raw_data::text;
                return text(a.text, false, "");
            }
            return fail("expected null, word {N} or text {TEXT}, found " + quoted(form));
        }
        if (keyword == "expect") return expect();
        if (keyword == "show") {
            std::string word;
            if (!in.word(word)) {
                args<step_args::panel>(step_kind::show_panels);
                return true;
            }
            if (word == "devices") return bare(step_kind::show_devices);
            args<step_args::panel>(step_kind::show_panels).id = word;
            return end();
        }
        return fail("unknown line " + quoted(keyword) + suggestion(keyword));
    }

    // ", did you mean `press`?" for a word a letter or two from a keyword.
    static std::string suggestion(const std::string& word) {
        // Has to match the keywords that parse() tests for; one left out here still works but is
        // never suggested.
        static const char* const keywords[] = {"instance", "slot", "change", "info", "reply", "hold", "deliver", "create",
                                               "delete", "script", "data", "extra", "press", "number", "raw", "expect",
                                               "show"};
        if (word.empty() || word.size() > 40) return std::string();
        const char* best = nullptr;
        // One above the largest distance accepted, so only keywords at most two edits away
        // qualify. The strict comparison keeps the earlier keyword on a tie.
        size_t best_distance = 3;
        for (const char* k : keywords) {
            const size_t d = edit_distance(word, k);
            if (d < best_distance) {
                best_distance = d;
                best = k;
            }
        }
        // Two edits make a different word of a short one.
        if (!best || best_distance * 2 >= word.size()) return std::string();
        // Reached only when twice the distance is below the word's length. shw is 1 edit from show
        // and 2 < 3, so show is suggested; a four-letter word 2 edits away gives 4 >= 4 and gets
        // no suggestion.
        return std::string(" (did you mean `") + best + "`?)";
    }
    // Levenshtein distance kept in a single row: after round i, row[j] is the cost of turning the
    // first i letters of a into the first j letters of b. Before the first round that cost is j
    // insertions.
    static size_t edit_distance(const std::string& a, const std::string& b) {
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            // Holds the previous round's value one column to the left, which the inner loop
            // overwrites before it is needed; hence the copy in up before each write.
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t up = row[j];
                // The cheapest of dropping a letter of a, adding a letter of b, or keeping or
                // replacing one. Keeping costs 0, so shw to show totals 1, for the added o.
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = up;
            }
        }
        return row[b.size()];
    }
};

}  // namespace

line_result parse_scenario_line(const std::string& text, int line, step& out, std::string& error) {
    std::string body = trim_left(trim_right(text));
    if (body.empty() || body[0] == '#') return line_result::blank;
    // Blank lines have returned above with out untouched. From here on it is reset, so a caller
    // may reuse one step for many lines.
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
    // After a delete, created stays true while alive goes back to false. Together they tell a
    // script that never existed, which gets an implied create, from one that was deleted, where a
    // further event is an error.
    bool created = false;  // a create was seen
    bool alive = false;    // a script exists at this point
    auto add_implied = [&](step_kind kind, int at, const std::string& source) {
        step s;
        s.kind = kind;
        s.line = at;
        s.source = source;
        steps.push_back(s);
    };
    auto add_error = [&](int at, const std::string& message) {
        // Past the limit errors are only counted: the 101st makes more_errors 1. Memory for
        // messages stays bounded while the remaining lines are still parsed.
        if (result.errors.size() >= max_scenario_errors) {
            ++result.more_errors;
            return;
        }
        result.errors.push_back(file + ":" + std::to_string(at) + ": " + message);
    };
    while (std::getline(in, raw)) {
        ++line;
        if (line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);  // a byte-order mark
        step s;
        std::string error;
        line_result one = parse_scenario_line(raw, line, s, error);
        if (one == line_result::blank) continue;
        if (one == line_result::error) {
            add_error(line, error);
            continue;
        }
        if (s.kind == step_kind::create) {
            if (alive) {
                add_error(line, "create while a script exists (delete it first)");
                continue;
            }
            created = alive = true;
        } else if (s.kind == step_kind::destroy) {
            if (!alive) {
                add_error(line, "delete without a script");
                continue;
            }
            alive = false;
        } else if (!is_setup(s.kind) && !alive && (is_event(s.kind) || !created)) {
            // Here a line needs a script and none exists. With created set it is an event after a
            // delete; expectations and show lines pass there, so the outcome of the delete can
            // still be checked. With created unset it is any line but setup, even an expectation.
            if (created) {
                // Reported once: the lines after it need the same create.
                add_error(line, "the script was deleted (add create)");
                alive = true;
                continue;
            }
            // Added before the line itself and under its number: slot 1 0 x followed by press OK
            // becomes slot, create, press and, at the end, delete.
            add_implied(step_kind::create, line, "create (implied)");
            created = alive = true;
        }
        steps.push_back(s);
    }
    // The steps gathered so far stay in content, but ok remains false.
    if (!result.errors.empty()) {
        result.error = result.errors.front();
        return result;
    }
    // An empty file, or one with setup lines only, still gets both steps. Since created is not
    // updated here, the second test catches that case although alive is false. A scenario that
    // ends with its own delete gets neither.
    if (!created) add_implied(step_kind::create, line, "create (implied)");
    if (alive || !created) add_implied(step_kind::destroy, line, "delete (at the end)");
    result.ok = true;
    return result;
}

scenario_parse read_scenario(const std::string& path) {
    std::string text;
    if (path == "-") {
        // Standard input, bounded: a here-document or a pipe.
        char block[65536];
        while (std::cin.read(block, sizeof block) || std::cin.gcount() > 0) {
            text.append(block, static_cast<size_t>(std::cin.gcount()));
            if (text.size() > max_scenario_input) {
                scenario_parse result;
                result.error = "cannot read scenario - (standard input): more than " + limit_words(max_scenario_input);
                result.errors.push_back(result.error);
                return result;
            }
        }
        if (std::cin.bad()) {
            scenario_parse result;
            result.error = "cannot read scenario - (standard input)";
            result.errors.push_back(result.error);
            return result;
        }
        return parse_scenario(path, text);
    }
    std::string why;
    if (read_text_file(path, text, scenario_file_limit, &why) != file_read::ok) {
        scenario_parse result;
        result.error = "cannot read scenario " + path + ": " + why;
        result.errors.push_back(result.error);
        return result;
    }
    return parse_scenario(path, text);
}

}  // namespace vorn_host
