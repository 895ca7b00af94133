#include "serve/scenario_writer.h"

#include "serve/actions.h"
#include "util/shell_words.h"
#include "util/text_util.h"

namespace vorn_host::serve {

namespace {

const std::string panels_word = "${panels}";

// True for two capital letters followed by the end, a space or a tab: AB and AB 1 qualify, ABC and
// ab do not.
bool is_command_word(const std::string& text) {
    return text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z' &&
           (text.size() == 2 || text[2] == ' ' || text[2] == '\t');
}

// A text the component sent, as an expectation writes it; false when it
// cannot be written (it holds ${panels} itself, which a scenario always
// expands).
bool expected_text(const std::string& sent, const std::string& panels, std::string& out) {
    if (sent.find(panels_word) != std::string::npos) return false;
    // The slash is part of the match, so with panels /srv/p the text /srv/p/a becomes ${panels}/a
    // while /srv/p2/a stays as it is.
    out = panels.empty() ? sent : replace_all(sent, panels + "/", panels_word + "/");
    return true;
}

// One call of a step as the writer needs it: whether it was a callback of
// kind 3 or 5 (and its text), what it returned, the commands sent in it.
struct call_seen {
    int32_t kind = 0;  // a callback's kind; 0 for the factory, the destructor and what came outside a call
    std::string text;  // a callback's text (empty when null)
    bool returned = false;
    bool returned_null = false;
    std::vector<std::string> commands;
};

// One step's calls and diagnostics; only an event step (or what came outside
// any step) expects anything.
struct step_seen {
    bool expects = false;
    std::vector<call_seen> calls;
    std::string diagnostics;
};

// The steps the events make, as the JSON report groups them: a step begins
// at its step_began and ends at an expectation or the verdict; anything
// reported outside a step opens an event step of its own.
class step_walk {
public:
    std::vector<step_seen> steps;

    void on(const event& e) {
        std::visit(overloaded{
                       [&](const ev::step_began& s) {
                           steps.push_back(step_seen{is_event(s.kind), {}, ""});
                           open_ = true;
                       },
                       [&](const ev::expectation&) { open_ = false; },
                       [&](const ev::ended&) { open_ = false; },
                       [&](const ev::called& c) {
                           call_seen one;
                           if (c.what.call == delivery::notification) {
                               one.kind = c.what.data.kind;
                               one.text = c.what.null_text() ? std::string() : c.what.data.text;
                           }
                           current().calls.push_back(one);
                       },
                       [&](const ev::returned& r) {
                           call_seen& c = current_call();
                           c.returned = true;
                           c.returned_null = r.form == ev::returned::null;
                       },
                       [&](const ev::command_sent& c) { current_call().commands.push_back(c.text); },
                       [&](const ev::diagnostics& d) {
                           current_call();
                           current().diagnostics += d.text;
                       },
                       [&](const ev::released&) { current_call(); },
                       [&](const ev::output&) { current_call(); },
                       [&](const ev::note&) { current(); },
                       [&](const ev::warning&) { current(); },
                       [&](const ev::fault&) { current(); },
                       [&](const auto&) {},
                   },
                   e);
    }

private:
    step_seen& current() {
        if (!open_) {
            steps.push_back(step_seen{true, {}, ""});
            open_ = true;
        }
        return steps.back();
    }
    call_seen& current_call() {
        step_seen& s = current();
        if (s.calls.empty()) s.calls.emplace_back();
        return s.calls.back();
    }
    bool open_ = false;
};

}  // namespace

std::vector<std::string> expectations_of(const std::vector<event>& events, const std::string& panels) {
    step_walk walk;
    for (const event& e : events) walk.on(e);
    std::vector<std::string> lines;
    for (const step_seen& step : walk.steps) {
        if (!step.expects) continue;
        const std::vector<call_seen>& calls = step.calls;
        for (const call_seen& call : calls) {
            for (const std::string& sent : call.commands) {
                std::string text;
                if (!expected_text(sent, panels, text)) {
                    lines.push_back("# not checked: a command that holds " + panels_word + " itself: " + vorn_host::quoted(sent));
                    continue;
                }
                const bool plain = text_argument(text, false) == text && is_command_word(text);
                lines.push_back("expect " + (plain ? text : vorn_host::quoted(text)));
            }
        }
        // The event's own script command: what it returned. A buffer is
        // handed back at once with kind 5, whose text is the buffer's.
        bool has_result = false;
        std::string result_line;
        if (!calls.empty() && calls[0].kind == 3 && calls[0].returned) {
            if (calls[0].returned_null) {
                has_result = true;
                result_line = "expect result null";
            } else if (calls.size() > 1 && calls[1].kind == 5) {
                std::string text;
                if (expected_text(calls[1].text, panels, text)) {
                    has_result = true;
                    result_line = "expect result " + text_argument(text, false);
                }
            }
        }
        lines.push_back("expect none");
        if (has_result) lines.push_back(result_line);
        if (!step.diagnostics.empty()) {
            std::string text;
            if (expected_text(step.diagnostics, panels, text)) {
                lines.push_back("expect diag " + text_argument(text, false));
                lines.push_back("expect no diag");
            }
        }
    }
    return lines;
}

std::string write_scenario(const scenario_header& header, const std::vector<played_step>& steps) {
    std::string out;
    out += "# Saved by vorn-host serve: session " + std::to_string(header.session) + " of " + header.module +
           " (panels " + header.panels + ").\n";
    out += "# Each step is what was done on the page; the expect lines under it are\n";
    out += "# what the component sent.\n";
    out += "# Play it with: vorn-host --panels " + shell_word(absolute_path(header.panels)) + " " +
           shell_word(absolute_path(header.module)) + " FILE\n";
    if (!header.ended.empty()) {
        out += "# The session " + header.ended + "\n";
        out += "# (vorn-host reports the same when the component does it again).\n";
    }
    for (const played_step& s : steps) {
        out += "\n" + s.line + "\n";
        for (const std::string& line : expectations_of(s.events, header.panels)) out += line + "\n";
        for (const std::string& line : expectations_of(s.ending, header.panels)) out += line + "\n";
    }
    return out;
}

}  // namespace vorn_host::serve
