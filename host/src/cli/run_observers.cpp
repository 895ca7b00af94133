/*
 * Wires the observers of a run into two event streams, one for the scenarios and one for the
 * random run. Both share the same transcript, reports, totals, stop notice and missing-panel list,
 * so the results cover the whole run.
 */
#include "cli/run_observers.h"

#include <algorithm>
#include <iostream>

#include "session/exit_codes.h"
#include "util/text_util.h"

namespace vorn_host {

void missing_panels::on(const event& e) {
    if (const auto* b = std::get_if<ev::began>(&e)) {
        file_ = b->file;
    } else if (const auto* c = std::get_if<ev::command_sent>(&e)) {
        // Only a command refused for lack of a panel file counts.
        if (c->reply || c->code != command_code::no_panel_file) return;
        const std::string& panel = c->command.texts[1];
        // A panel is listed once across all scenarios, under the first that showed it, and the
        // list stops at 100 entries.
        if (std::find(seen_.begin(), seen_.end(), panel) != seen_.end() || seen_.size() >= 100) return;
        seen_.push_back(panel);
        files_.push_back("no panel file " + panel + " (shown by " + file_ + ")");
    }
}

void stop_notice::on(const event& e) {
    const auto* end = std::get_if<ev::ended>(&e);
    if (!end) return;
    const session_summary& s = end->summary;
    if (s.outcome == session_summary::null_script || s.outcome == session_summary::bad_input) {
        std::cerr << "vorn-host: " << visible(s.error) << "\n";
    }
}

run_observers::run_observers(std::ostream& text_out, bool quiet, report_files& files)
    : files_(files), text_(text_out, quiet), totals_(code_of) {
    scenarios_.add(text_);
    if (files_.json()) scenarios_.add(*files_.json());
    if (files_.junit_wanted()) scenarios_.add(files_.junit());
    add_rest(scenarios_);
}

void run_observers::add_rest(event_stream& to) {
    to.add(totals_);
    to.add(notice_);
    to.add(missing_);
}

event_stream run_observers::random(progress_line* progress, replay_recorder& recorder) {
    event_stream to;
    if (progress) to.add(*progress);
    to.add(text_);
    // The recorder is added before the reports, which take their replay from it.
    to.add(recorder);
    if (json_report* json = files_.json()) {
        json->replay_from(recorder);
        to.add(*json);
    }
    if (files_.junit_wanted()) {
        files_.junit().replay_from(recorder);
        to.add(files_.junit());
    }
    add_rest(to);
    return to;
}

}  // namespace vorn_host
