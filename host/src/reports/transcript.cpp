#include "reports/transcript.h"

#include <algorithm>

#include "util/text_util.h"

namespace vorn_host {

namespace {

// Calls are indented to line up under a step's text, and what happens within a call goes two
// columns deeper.
const char* const call_indent = "        ";
const char* const item_indent = "          ";

// Right-aligns the number in four columns and adds two blanks: 7 becomes "   7  ". A number of
// five digits or more is not cut and pushes its line to the right.
std::string line_number(int line) {
    std::string n = std::to_string(line);
    return std::string(n.size() < 4 ? 4 - n.size() : 0, ' ') + n + "  ";
}

// Text that fills the width or exceeds it is not cut but gets two blanks, so it never runs into
// the next column.
std::string pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + "  " : text + std::string(width - text.size(), ' ');
}

// A table cell: the text as it is, or quoted when it is empty or holds
// blanks at its ends or a byte that visible() escapes.
std::string cell(const std::string& text) {
    const bool plain = !text.empty() && text.front() != ' ' && text.back() != ' ' && visible(text) == text;
    return plain ? text : quoted(text);
}

// "1 event", "2 events".
std::string counted(uint64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

}  // namespace

// The first row is the heading. Widths are the longest cell of each column in bytes, and rows may
// be shorter than others; their missing cells are left blank. With the rows {"id", "v"} and
// {"abc", "1"} the widths are 3 and 1, and the rule is "+-----+---+".
std::string render_table(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string rule = indent + "+";
    for (size_t w : widths) rule += std::string(w + 2, '-') + "+";
    rule += "\n";
    std::string text = rule;
    for (size_t r = 0; r < rows.size(); ++r) {
        text += indent + "|";
        for (size_t i = 0; i < widths.size(); ++i) {
            std::string c = i < rows[r].size() ? rows[r][i] : "";
            text += " " + c + std::string(widths[i] - c.size(), ' ') + " |";
        }
        text += "\n";
        if (r == 0) text += rule;
    }
    // With a heading alone, the rule beneath it already closes the table.
    if (rows.size() > 1) text += rule;
    return text;
}

void transcript::on(const event& e) {
    std::visit(overloaded{
                   [&](const ev::began& b) { begin(b); },
                   [&](const ev::step_began& s) { step(s); },
                   [&](const ev::called& c) {
                       if (!quiet_) out_ << call_indent << visible(c.what.what) << "\n";
                       out_.flush();
                   },
                   [&](const ev::returned& r) {
                       if (!quiet_) out_ << call_indent << visible(ev::said(r)) << "\n";
                   },
                   [&](const ev::command_sent& c) { command(c); },
                   [&](const ev::released& r) {
                       if (!quiet_) out_ << item_indent << "<- " << visible(r.what) << "\n";
                   },
                   [&](const ev::diagnostics& d) {
                       if (!quiet_) out_ << item_indent << "!! diagnostics " << quoted(d.text) << "\n";
                   },
                   [&](const ev::output& o) {
                       if (quiet_) return;
                       out_ << item_indent << "!! " << stream_name(o.stream) << " " << quoted(o.text);
                       if (o.cut) out_ << " (and " << o.cut << " bytes more, not kept)";
                       out_ << "\n";
                   },
                   [&](const ev::note& n) {
                       if (!quiet_) out_ << item_indent << ".. " << visible(n.text) << "\n";
                   },
                   [&](const ev::warning& w) {
                       if (!quiet_) out_ << item_indent << "?? " << visible(w.text) << "\n";
                   },
                   [&](const ev::fault& f) {
                       out_ << item_indent << "** FAULT " << visible(f.where) << ": " << visible(f.message) << "\n";
                   },
                   [&](const ev::expectation& x) { expectation(x); },
                   [&](const ev::panels_shown& p) { show_panels(p.panels, p.only); },
                   [&](const ev::devices_shown& d) { show_devices(d.devices); },
                   [&](const ev::ended& end_of) { end(end_of.summary); },
                   [&](const ev::run_ended& r) {
                       out_ << r.passed << " passed, " << r.failed << " failed\n";
                       out_.flush();
                   },
               },
               e);
}

void transcript::begin(const ev::began& e) {
    // The reasons belong to one scenario; kept longer, they would explain a missing panel with a
    // refusal from an earlier one.
    not_shown_.clear();
    out_ << "== " << visible(e.file) << "  (module " << visible(e.config.module) << ", panels " << visible(e.config.panels)
         << ")\n";
}

void transcript::step(const ev::step_began& s) {
    // What a show line prints is asked for: its line comes with it.
    if (quiet_ && s.kind != step_kind::show_panels && s.kind != step_kind::show_devices) return;
    out_ << line_number(s.line) << visible(s.source) << "\n";
}

void transcript::command(const ev::command_sent& c) {
    // Why a panel asked for is not shown, for a later show line.
    if (c.code != command_code::malformed && c.command.code == vorn_command_ps) {
        const std::string& id = c.command.texts[0];
        if (c.reply) not_shown_.erase(id);
        else if (!c.note.empty()) not_shown_[id] = c.note;
    }
    if (quiet_) return;
    out_ << item_indent << pad("-> " + visible_prefix(c.text), 46) << "<= " << (c.reply ? quoted_prefix(*c.reply) : std::string("null"));
    if (!c.note.empty()) out_ << "   (" << visible(c.note) << ")";
    out_ << "\n";
}

// An expectation that held is one line, and none in quiet mode. A failed one is printed in both
// modes, with a second line saying where and how it failed.
void transcript::expectation(const ev::expectation& x) {
    if (x.held) {
        if (!quiet_) out_ << line_number(x.line) << pad(visible(x.source), 56) << "ok\n";
        return;
    }
    out_ << line_number(x.line) << pad(visible(x.source), 56) << "FAILED\n";
    out_ << call_indent << visible(x.where) << ": " << visible(x.detail) << "\n";
}

// An empty only means all panels. If nothing matched, the output says so and adds the reasons
// remembered from commands: all of them for a general request, or just the one for the panel asked
// for.
void transcript::show_panels(const panel_model& panels, const std::string& only) {
    bool any = false;
    for (const panel& p : panels.panels()) {
        if (!only.empty() && p.id != only) continue;
        any = true;
        out_ << call_indent << "panel " << quoted(p.id) << " from " << visible(p.file);
        if (!p.title.empty()) out_ << ", " << quoted(p.title);
        if (!p.params.empty()) out_ << ", params " << quoted(p.params);
        out_ << "\n";
        std::vector<std::vector<std::string>> rows = {{"control", "state", "property", "value"}};
        for (const control& c : p.controls) {
            std::string state = c.enabled ? "enabled" : "disabled";
            // A control without properties still gets a row, or it would be missing from the
            // table.
            if (c.properties.empty()) rows.push_back({cell(c.id), state, "", ""});
            for (size_t i = 0; i < c.properties.size(); ++i) {
                // The id and state stand only on the control's first row; its further properties
                // follow beneath blank cells.
                rows.push_back({i == 0 ? cell(c.id) : "", i == 0 ? state : "", cell(c.properties[i].first),
                                cell(c.properties[i].second)});
            }
        }
        out_ << render_table(rows, call_indent);
    }
    if (any) return;
    if (only.empty()) {
        out_ << call_indent << "no panel is shown";
        for (const auto& why : not_shown_) {
            // The keys are unique, so comparing with the first one tells whether to open the
            // parenthesis or to separate. It is closed below only if there was a reason to print.
            out_ << (why.first == not_shown_.begin()->first ? " (" : "; ") << "PS " << quoted(why.first) << ": "
                 << visible(why.second);
        }
        out_ << (not_shown_.empty() ? "\n" : ")\n");
        return;
    }
    out_ << call_indent << "panel " << quoted(only) << " is not shown";
    const auto why = not_shown_.find(only);
    if (why != not_shown_.end()) out_ << " (" << visible(why->second) << ")";
    out_ << "\n";
}

// Prints three tables, each under its own title: the instances, the slot values and the registered
// index ranges. A table without entries still shows its heading row.
void transcript::show_devices(const device_model& devices) {
    std::vector<std::vector<std::string>> instances = {{"instance", "device", "second"}};
    for (const auto& i : devices.instances()) {
        // The last cell stays blank when the instance has no second value.
        instances.push_back({cell(i.first), std::to_string(i.second.device),
                             i.second.second ? std::to_string(*i.second.second) : ""});
    }
    out_ << call_indent << "instances\n" << render_table(instances, call_indent);
    std::vector<std::vector<std::string>> slots = {{"device", "index", "value", "registered"}};
    for (const auto& s : devices.slots()) {
        slots.push_back({std::to_string(s.first.first), std::to_string(s.first.second), quoted(s.second),
                         devices.registered(s.first.first, s.first.second) ? "yes" : "no"});
    }
    out_ << call_indent << "slots\n" << render_table(slots, call_indent);
    std::vector<std::vector<std::string>> ranges = {{"device", "registered indexes"}};
    for (const auto& r : devices.registrations()) {
        std::string list;
        for (const auto& one : r.second) {
            // The ranges of a device share one cell: the pairs (1, 4) and (7, 9) become "1..4,
            // 7..9".
            list += (list.empty() ? "" : ", ") + std::to_string(one.first) + ".." + std::to_string(one.second);
        }
        ranges.push_back({std::to_string(r.first), list});
    }
    out_ << call_indent << "registrations\n" << render_table(ranges, call_indent);
}

void transcript::end(const session_summary& summary) {
    out_ << "-- " << visible(summary.file) << ": ";
    switch (summary.outcome) {
    case session_summary::passed:
        if (summary.events) out_ << "passed (" << counted(*summary.events, "event");
        else out_ << "passed (" << counted(summary.expectations, "expectation") << " held";
        out_ << ", ledger clean" << (summary.promise.empty() ? "" : ", " + visible(summary.promise) + " promise kept") << ")\n";
        break;
    case session_summary::failed:
        if (summary.events) {
            out_ << "FAILED (" << counted(summary.faults, "fault") << " in " << counted(*summary.events, "event") << ")\n";
        } else {
            out_ << "FAILED (" << summary.failed_expectations << " of " << counted(summary.expectations, "expectation")
                 << " failed, " << counted(summary.faults, "fault") << ")\n";
        }
        break;
    case session_summary::null_script:
    case session_summary::bad_input: out_ << "stopped: " << visible(summary.error) << "\n"; break;
    case session_summary::crashed: out_ << "CRASHED: " << visible(summary.error) << "\n"; break;
    case session_summary::timed_out: out_ << "TIMED OUT: " << visible(summary.error) << "\n"; break;
    case session_summary::not_started: out_ << "COULD NOT START: " << visible(summary.error) << "\n"; break;
    }
    if (!summary.stack.empty()) {
        out_ << "     " << (summary.outcome == session_summary::timed_out ? "timed out in " : "crashed in ")
             << visible(stack_line(summary.stack)) << "\n";
        out_ << "     the stack:\n";
        for (const stack_frame& f : summary.stack) out_ << "       " << visible(stack_frame_line(f)) << "\n";
    }
    if (summary.outcome == session_summary::failed || summary.outcome == session_summary::crashed ||
        summary.outcome == session_summary::timed_out) {
        for (const std::string& p : summary.problems) out_ << "     " << visible(p) << "\n";
        if (summary.problems_not_kept) out_ << "     and " << summary.problems_not_kept << " more, not kept\n";
    }
    if (!summary.last_events.empty()) {
        out_ << "     the last events:\n";
        for (const std::string& e : summary.last_events) out_ << "       " << visible(e) << "\n";
    }
    out_.flush();
}

}  // namespace vorn_host
