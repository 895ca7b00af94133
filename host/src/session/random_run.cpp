#include "session/random_run.h"

#include "session/random_events.h"
#include "session/session.h"

namespace vorn_host {

std::string random_run_name(uint64_t seed) { return "random seed " + std::to_string(seed); }

session_summary play_random(const module_access& access, const session_config& config, const random_plan& plan,
                            event_observer& out) {
    session_config numbered = config;
    numbered.numbered_events = true;
    session_setup setup(access, numbered, plan.checks, out);
    session& run = setup.run();
    run.hold_capture();
    run.begin(random_run_name(plan.seed));

    random_events draw(plan.seed, plan.commands);
    int number = 0;       // the last event's number
    uint64_t played = 0;  // events besides create and delete
    int failed_at = 0;    // the number of the event of the first fault
    auto clean = [&run] { return run.summary().faults == 0 && run.summary().failed_expectations == 0; };
    // Plays one generated line; false once the run must stop.
    auto play = [&](const std::string& line) {
        step s;
        std::string error;
        if (parse_scenario_line(line, number + 1, s, error) != line_result::step) {
            run.add_fault(fault_id::host_error, "vorn-host made a line that is not one of the language: " + line + " (" + error + ")");
            return false;
        }
        const bool event = is_event(s.kind);
        if (event) ++number;
        if (event && s.kind != step_kind::create && s.kind != step_kind::destroy) ++played;
        bool go = run.play_step(s);
        if (event && go) run.check_ledger_now();
        if (!clean() && failed_at == 0) failed_at = number;
        return go && clean();
    };

    bool going = true;
    while (going && played < plan.events) {
        run.reset_models();
        going = play("create");
        for (const std::string& line : draw.life_setup()) going = going && play(line);
        const uint64_t length = draw.life_length();
        for (uint64_t i = 0; going && i < length && played < plan.events; ++i) {
            going = play(draw.next(run.panels()));
        }
        if (run.script_alive() && !run.stopped()) going = play("delete") && going;
    }
    // A run that passed counts the events it was asked for; one that did
    // not, the events up to the one that failed, numbered as its positions
    // are (each script's create and delete among them).
    run.count_events(clean() ? played : static_cast<uint64_t>(failed_at ? failed_at : number));
    return run.finish();
}

}  // namespace vorn_host
