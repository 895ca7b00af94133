/*
 * Writes the steps of a live session as scenario text, with expect lines derived from each step's
 * JSON reports. write_scenario puts a commented header first, then each step's line followed by
 * what expectations_of makes of its reports. Texts from the component go through expected_text,
 * which swaps the panel directory for a placeholder, and are then quoted where the scenario
 * language could misread them. Reports of another shape than expected are skipped rather than
 * treated as errors.
 */
#include "serve/scenario_writer.h"

#include "serve/actions.h"
#include "util/shell_words.h"
#include "util/text_util.h"

namespace vorn_host::serve {

namespace {

using json = nlohmann::ordered_json;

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

// A missing field and one that is not a string both read as empty, so callers need no type checks
// and cannot trigger a JSON type exception.
std::string text_field(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<std::string> expectations_of(const std::vector<json>& reports, const std::string& panels) {
    std::vector<std::string> lines;
    for (const json& report : reports) {
        if (!report.is_object() || text_field(report, "type") != "event") continue;
        auto calls = report.find("calls");
        if (calls == report.end() || !calls->is_array()) continue;
        std::string diagnostics;
        bool has_result = false;
        std::string result_line;
        for (size_t i = 0; i < calls->size(); ++i) {
            const json& call = (*calls)[i];
            if (!call.is_object()) continue;
            auto commands = call.find("commands");
            if (commands != call.end() && commands->is_array()) {
                for (const json& command : *commands) {
                    if (!command.is_object()) continue;
                    std::string text;
                    if (!expected_text(text_field(command, "text"), panels, text)) {
                        // The command is left as a comment in its place, so the reader of the
                        // scenario sees that one went unchecked.
                        lines.push_back("# not checked: a command that holds " + panels_word + " itself: " +
                                        vorn_host::quoted(text_field(command, "text")));
                        continue;
                    }
                    // Only a command word that needs no quoting is written bare. A command whose
                    // text is none has to be quoted, or its line would equal the expect none that
                    // closes the list.
                    const bool plain = text_argument(text, false) == text && is_command_word(text);
                    lines.push_back("expect " + (plain ? text : vorn_host::quoted(text)));
                }
            }
            // Diagnostics of all calls in the report are joined, so they end up in a single expect
            // diag line.
            diagnostics += text_field(call, "diagnostics");
            // The event's own script command: what it returned. A buffer is
            // handed back at once with kind 5, whose text is the buffer's.
            if (i == 0 && call.value("kind", 0) == 3 && call.contains("returned")) {
                // Only the first call can supply the result. A returned value other than null is
                // written only if the very next call has kind 5 and its text can be expressed;
                // otherwise no result line appears.
                const std::string returned = text_field(call, "returned");
                if (returned == "returned null") {
                    has_result = true;
                    result_line = "expect result null";
                } else if (i + 1 < calls->size() && (*calls)[i + 1].is_object() && (*calls)[i + 1].value("kind", 0) == 5) {
                    std::string text;
                    if (expected_text(text_field((*calls)[i + 1], "text"), panels, text)) {
                        has_result = true;
                        result_line = "expect result " + text_argument(text, false);
                    }
                }
            }
        }
        // The order matters: commands come first, expect none closes them, and the result line
        // held back in the loop follows, then the diagnostics.
        lines.push_back("expect none");
        if (has_result) lines.push_back(result_line);
        if (!diagnostics.empty()) {
            std::string text;
            if (expected_text(diagnostics, panels, text)) {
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
    // The reason for the end goes in as a comment, so it does not become a step or an expectation.
    if (!header.ended.empty()) {
        out += "# The session " + header.ended + "\n";
        out += "# (vorn-host reports the same when the component does it again).\n";
    }
    for (const played_step& s : steps) {
        out += "\n" + s.line + "\n";
        // The same panels value as in the session is passed, since the component's texts hold the
        // directory in that form.
        for (const std::string& line : expectations_of(s.reports, header.panels)) out += line + "\n";
    }
    return out;
}

}  // namespace vorn_host::serve
