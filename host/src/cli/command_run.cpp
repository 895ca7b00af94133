#include "cli/command_run.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "boundary/direct_endpoint.h"
#include "checks/preflight.h"
#include "cli/interactive.h"
#include "cli/module_info.h"
#include "cli/output_files.h"
#include "cli/run_facts.h"
#include "cli/run_observers.h"
#include "cli/scenario_files.h"
#include "cli/this_system.h"
#include "reports/report_files.h"
#include "session/exit_codes.h"
#include "session/failure_file.h"
#include "session/life_shrinker.h"
#include "session/random_run.h"
#include "session/scenario_run.h"
#include "session/scenario_shrinker.h"
#include "util/shell_words.h"
#include "util/text_util.h"

namespace vorn_host {

int usage_error(const std::string& message) {
    std::cerr << "vorn-host: " << visible(message) << " (see --help)\n";
    return exit_codes::usage;
}

namespace {

// The program as a command line names it from any folder: a path made
// absolute, a bare name (found on the PATH) as it is.
std::string program_path(const std::string& argv0) {
    if (argv0.find('/') == std::string::npos && argv0.find('\\') == std::string::npos) return argv0;
    return absolute_path(argv0);
}

using this_system::is_terminal;
using this_system::slashed;

// Each step returns going to let the run go on, or the run's exit code.
constexpr int going = -1;

class command_run {
public:
    command_run(const options& o, const std::string& argv0)
        : o_(o), argv0_(argv0), module_name_(std::filesystem::path(o.module).filename().string()),
          files_(o.json, o.junit, module_name_) {}

    int run() {
        int code = pick_scenarios();
        if (code == going) code = read_and_check();
        if (code == going) code = prompt_ ? play_prompt() : play();
        return code;
    }

private:
    // What --strict fails the run for.
    void warn(const std::string& text) {
        std::cerr << "vorn-host: warning: " << visible(text) << "\n";
        warnings_.push_back(text);
    }
    json_report::json facts_now() const {
        return run_facts(o_, pre_.facts, pre_.checks, isolated_, checked_.promise, files_list_, seed_);
    }
    int stop(int code, const std::string& about, const std::string& type, const std::vector<std::string>& lines) {
        return files_.stop(code, about, type, lines, facts_now());
    }
    int strict_verdict(int code);

    int pick_scenarios();
    int read_and_check();
    int load_failed(const preflight_stop& why);
    int play_prompt();
    int play();
    bool play_random(run_observers& observers, const session_config& base, std::ostream& text_out, failure_file& saved);
    void scenario_failed(const scenario& s, const session_config& config, const first_fault_seen& seen,
                         std::ostream& text_out, failure_file& saved);
    // The command line that plays a saved scenario against this module, up
    // to the file's name, with absolute paths so that it plays the same from
    // any folder.
    std::string replay_command(const std::string& panels) const;
    // A progress line where a person watches a terminal that the transcript
    // does not fill line by line (null: none).
    std::unique_ptr<progress_line> progress_for(uint64_t planned) const;

    const options& o_;
    const std::string argv0_;
    const std::string module_name_;
    std::vector<std::string> warnings_;
    std::vector<std::string> files_list_;
    std::string collect_error_;
    bool collected_ = false;
    bool prompt_ = false;
    bool isolated_ = true;
    uint64_t seed_ = 0;
    report_files files_;
    module_preflight pre_;
    scenario_checks checked_;
    std::vector<scenario> scenarios_;
};

int command_run::strict_verdict(int code) {
    if (!o_.strict || warnings_.empty()) return code;
    std::string text;
    for (const std::string& w : warnings_) text += w + "\n";
    std::cerr << "vorn-host: --strict: " << warnings_.size() << (warnings_.size() == 1 ? " warning fails" : " warnings fail")
              << " the run\n";
    if (files_.junit_wanted()) files_.junit().add_error("vorn-host --strict", "warning", text);
    return code == exit_codes::passed ? exit_codes::warned : code;
}

// The scenarios named, picked by --only, listed by --list; the prompt when
// there are none at a terminal.
int command_run::pick_scenarios() {
    std::vector<std::string>& files = files_list_;
    collected_ = collect_scenarios(o_.inputs, files, collect_error_);
    if (!collected_ && o_.list) {
        std::cerr << "vorn-host: " << visible(collect_error_) << "\n";
        return exit_codes::bad_input;
    }
    if (collected_ && !o_.only.empty()) {
        std::vector<std::string> picked;
        for (const std::string& f : files) {
            if (matches_only(o_.only, f)) picked.push_back(f);
        }
        std::string patterns;
        for (const std::string& p : o_.only) patterns += (patterns.empty() ? "" : ", ") + p;
        if (picked.empty() && !files.empty()) {
            std::cerr << "vorn-host: --only " << visible(patterns) << " matches none of the " << files.size() << " scenarios\n";
            return exit_codes::bad_input;
        }
        std::cerr << "vorn-host: --only " << visible(patterns) << ": " << picked.size() << " of " << files.size() << " scenarios\n";
        files = picked;
    }
    if (o_.list) {
        for (const std::string& f : files) std::cout << visible(f) << "\n";
        if (o_.random) {
            std::cout << (o_.seed_given ? random_run_name(o_.seed) : std::string("random seed (a new one)")) << ", "
                      << o_.random_events << " events\n";
        }
        std::cout << files.size() << (files.size() == 1 ? " scenario" : " scenarios") << (o_.random ? " and a random run\n" : "\n");
        return exit_codes::passed;
    }
    prompt_ = collected_ && files.empty() && !o_.random && !o_.info && is_terminal(0);
    if (collected_ && files.empty() && !o_.random && !o_.info && !prompt_) {
        return usage_error(this_system::nothing_to_play());
    }
    seed_ = o_.seed;
    if (o_.random && !o_.seed_given) {
        std::random_device device;
        seed_ = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    return going;
}

// The report files, before anything can stop the run (so that every stop is
// in them); every scenario read; the module held to the preflight and
// loaded.
int command_run::read_and_check() {
    if (!prompt_ && !files_.open()) return exit_codes::usage;
    isolated_ = !o_.in_process && !prompt_;
    if (!collected_) return stop(exit_codes::bad_input, "scenarios", "malformed scenario", {collect_error_});
    std::vector<std::string> errors;
    if (!read_scenarios(files_list_, scenarios_, errors)) {
        return stop(exit_codes::bad_input, files_list_.size() == 1 ? files_list_.front() : "scenarios", "malformed scenario",
                    errors);
    }

    // The module file, before any of its code runs.
    preflight_request request;
    request.module = o_.module;
    request.isolated = isolated_;
    request.timeout = o_.timeout;
    request.load_timeout = o_.load_timeout;
    request.promise = o_.promise;
    pre_ = inspect_for_play(request);
    const preflight_stop& found = pre_.stop;
    if (found.kind == preflight_stop::refused) return stop(exit_codes::cannot_load, module_name_, "cannot load", {found.why});
    if (o_.info) {
        print_info(std::cout, o_.module, pre_.facts, pre_.checks);
        if (pre_.facts.format == module_facts::unreadable) warn("--info: " + pre_.facts.description);
    }
    if (found.kind == preflight_stop::gnu_abi) return stop(exit_codes::cannot_load, module_name_, "cannot load", {found.why});
    if (found.kind == preflight_stop::no_factory) return stop(exit_codes::no_factory, module_name_, "no factory", {found.why});
    for (const std::string& text : pre_.warnings) warn(text);
    std::error_code ec;
    if (o_.panels_given && !std::filesystem::is_directory(o_.panels, ec)) {
        warn("--panels " + o_.panels + " is not a folder: no panel file will be found");
    }
    if (o_.info && files_list_.empty() && !o_.random) return files_.close(strict_verdict(exit_codes::passed));

    checked_.promise = pre_.promise;
    // Loading: here for a run in this process; in a child of its own
    // otherwise, so that a module whose loading crashes ends only that child.
    const std::string advice = prompt_ ? " (the prompt plays in this process: give a scenario)" : " (leave out --in-process)";
    if (!load_for_play(pre_, advice)) return load_failed(pre_.stop);
    return going;
}

int command_run::load_failed(const preflight_stop& why) {
    if (why.kind == preflight_stop::load_failed) {
        return stop(code_of(why.outcome), module_name_, verdict_name(why.outcome), {why.why});
    }
    std::string text = why.why;
    if (text.compare(0, 11, "vorn-host: ") == 0) text.erase(0, 11);
    if (std::filesystem::path(o_.module).extension() == ".scenario") {
        text += " (it looks like a scenario: the module comes first: vorn-host [options] MODULE SCENARIO...)";
    }
    const bool no_factory = why.kind == preflight_stop::no_factory;
    return stop(no_factory ? exit_codes::no_factory : exit_codes::cannot_load, module_name_,
                no_factory ? "no factory" : "cannot load", {text});
}

int command_run::play_prompt() {
    session_config base;
    base.module = module_name_;
    base.panels = o_.panels_given ? slashed(o_.panels) : ".";
    module_access access = pre_.access;
    // A person at the prompt may stop in a debugger: no time limit.
    access.timeout = 0;
    set_in_process_closing([](const endpoint_failure& failure) {
        return failure.timed_out ? exit_codes::timed_out : exit_codes::crashed;
    });
    return run_prompt(access, base, checked_, std::cin, std::cout);
}

int command_run::play() {
    if (!files_.run(facts_now())) return files_.close(exit_codes::usage);
    // A person at the prompt has no such limit; scenarios and the random run do.
    pre_.access.scenario_timeout = o_.scenario_timeout;
    // With --json - the JSON report has standard output to itself.
    std::ostream& text_out = o_.json == "-" ? std::cerr : std::cout;
    run_observers observers(text_out, o_.quiet, files_);
    event_stream& front = observers.scenarios();
    session_config base;
    base.module = module_name_;

    // An in-process component that ends the process or overruns its time
    // ends the run in the call: the session has ended with the verdict; the
    // run is closed here as at its end, and what did not play is named.
    size_t started = 0;
    const size_t runs = scenarios_.size() + (o_.random ? 1 : 0);
    set_in_process_closing([&](const endpoint_failure&) {
        if (started < runs) {
            std::cerr << "vorn-host: the in-process component ended the run; not played: " << runs - started
                      << (runs - started == 1 ? " run" : " runs") << " after it\n";
        }
        ev::run_ended closing = observers.totals();
        closing.exit_code = strict_verdict(closing.exit_code);
        front.on(closing);
        return files_.close(closing.exit_code);
    });
    // The first failure of the run, scenario or random, is saved.
    failure_file saved(o_.save_failure, text_out, [this](const std::string& text) { warn(text); });
    bool all_passed = true;
    for (const scenario& s : scenarios_) {
        ++started;
        session_config config = base;
        config.panels = o_.panels_given ? slashed(o_.panels) : s.file == "-" ? "." : folder_of(s.file);
        first_fault_seen seen;
        event_stream to;
        to.add(front);
        to.add(seen);
        if (play_scenario(pre_.access, config, s, to, checked_).outcome == session_summary::passed) continue;
        all_passed = false;
        scenario_failed(s, config, seen, text_out, saved);
    }
    if (o_.random) {
        ++started;
        all_passed = play_random(observers, base, text_out, saved) && all_passed;
    }
    // A replay an earlier run left goes after a run that passed.
    saved.settle(all_passed);

    // Under --strict a warning fails a run that nothing else failed.
    for (const std::string& m : observers.missing_panel_files()) {
        if (o_.strict) warn(m);
    }
    ev::run_ended closing = observers.totals();
    closing.exit_code = strict_verdict(closing.exit_code);
    // The closing line and the JSON report's last object.
    front.on(closing);
    return files_.close(closing.exit_code);
}

std::string command_run::replay_command(const std::string& panels) const {
    return shell_word(program_path(argv0_)) + " " +
           (checked_.promise ? "--promise " + std::string(checked_.promise->name) + " " : std::string()) + "--panels " +
           shell_word(absolute_path(panels)) + " " + shell_word(absolute_path(o_.module));
}

std::unique_ptr<progress_line> command_run::progress_for(uint64_t planned) const {
    if (!is_terminal(2) || o_.json == "-" || (!o_.quiet && is_terminal(1))) return nullptr;
    const auto every = std::chrono::milliseconds(static_cast<long long>(o_.progress_every * 1000));
    return std::unique_ptr<progress_line>(new progress_line(std::cerr, planned, every));
}

// A failed scenario, when --save-failure asks for it and no failure came
// before: reduced (unless --no-shrink, or in this process) and saved with a
// header saying what it reproduces.
void command_run::scenario_failed(const scenario& s, const session_config& config, const first_fault_seen& seen,
                                  std::ostream& text_out, failure_file& saved) {
    if (!saved.wanted()) return;
    if (!saved.owner().empty()) {
        text_out << "     not saved: --save-failure " << visible(saved.path()) << " holds the first failure of this run, "
                 << visible(saved.owner()) << "'s\n";
        return;
    }
    const session_summary& summary = seen.summary;
    const std::string why = summary.outcome == session_summary::failed
                                ? seen.where + ": " + seen.first_fault
                                : s.file + ":" + std::to_string(seen.last_line) + ": " + verdict_name(summary.outcome) +
                                      (summary.error.empty() ? "" : ": " + summary.error);
    const scenario_units all = units_of(s);
    std::vector<std::string> lines = all.fixed;
    for (const auto& unit : all.units) lines.insert(lines.end(), unit.begin(), unit.end());
    std::string how;
    const size_t before = all.units.size();
    const std::string counted = std::to_string(before) + (before == 1 ? " step" : " steps");
    if (!o_.shrink || !isolated_ || before <= 1) {
        how = "# its steps as written (" + counted + ", not reduced" +
              (!o_.shrink ? ": --no-shrink" : !isolated_ ? ": --in-process" : "") + ").\n";
    } else {
        scenario_shrinker shrinker(pre_.access, config, checked_, o_.shrink_time);
        std::unique_ptr<progress_line> progress = progress_for(0);
        if (progress) shrinker.on_progress([&progress](const shrink_progress& p) { progress->reducing(p); });
        const shrunk_scenario r = shrinker.shrink(s, seen.signature());
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", o_.shrink_time);
        const std::string played = std::to_string(r.played) + (r.played == 1 ? " candidate" : " candidates") + " played";
        const std::string cut = std::string("cut short by --shrink-time ") + limit;
        if (!r.reproduced || r.kept == before) {
            const std::string not_why = r.cut_short ? cut + (r.reproduced ? "" : " before it had played again")
                                        : r.reproduced ? "each step is needed"
                                                       : "played again in a fresh child, it did not fail the same way";
            text_out << "     not reduced: " << not_why << " (" << played << "); the scenario keeps all " << before << " steps\n";
            how = "# its steps as written (" + counted + ", not reduced: " + not_why + ").\n";
        } else {
            lines = r.lines;
            const std::string counts = std::to_string(before) + " steps to " + std::to_string(r.kept);
            text_out << "     reduced " << counts << (r.cut_short ? ", " + cut : std::string()) << " (" << played << ")\n";
            how = "# reduced by delta debugging from " + counts + " that fail the same way (" + played +
                  ", each in a fresh child" + (r.cut_short ? "; " + cut + ": fewer may do" : "") + ").\n";
        }
    }
    const std::string play_line = replay_command(config.panels) + " " + shell_word(absolute_path(saved.path()));
    std::string text = std::string(replay_mark) + "on " + module_name_ + ": the scenario " + s.file + ", which failed at\n";
    text += "#   " + replace_all(why, "\n", "\n#   ") + "\n" + how;
    text += "# Playing it gives: " + std::string(verdict_name(summary.outcome)) + " (exit code " +
            std::to_string(code_of(summary.outcome)) + ")\n";
    text += "# Play it with: " + play_line + "\n";
    for (const std::string& line : lines) text += line + "\n";
    if (saved.write(text, s.file) != failure_file::written) {
        text_out << "     the reduced scenario could not be written to " << visible(saved.path()) << "\n";
        return;
    }
    text_out << "     replay: " << visible(saved.path()) << " (" << lines.size() << " lines), play it with " << visible(play_line)
             << "\n";
}

bool command_run::play_random(run_observers& observers, const session_config& base, std::ostream& text_out,
                              failure_file& saved) {
    random_plan plan;
    plan.events = o_.random_events;
    plan.seed = seed_;
    plan.commands = o_.commands;
    plan.checks = checked_;
    session_config config = base;
    config.panels = o_.panels_given ? slashed(o_.panels) : ".";
    const std::string replay = replay_command(config.panels);
    const std::string about = "vorn-host --random " + std::to_string(plan.events) + " --seed " + std::to_string(seed_) + " on " +
                              shell_word(o_.module) + " (panels " + shell_word(config.panels) + ")";
    // A failed run's replay reduced, each candidate in a child of its own.
    life_shrinker shrinker(pre_.access, config, checked_, random_run_name(seed_), o_.shrink_time);
    replay_recorder recorder(&saved, about, replay, text_out, o_.shrink && isolated_ ? &shrinker : nullptr);
    std::unique_ptr<progress_line> progress = progress_for(plan.events);
    if (progress) shrinker.on_progress([&progress](const shrink_progress& p) { progress->reducing(p); });
    event_stream to = observers.random(progress.get(), recorder);
    return vorn_host::play_random(pre_.access, config, plan, to).outcome == session_summary::passed;
}

}  // namespace

int run_command_line(const options& o, const std::string& argv0) {
    // Two reports (or a report and the replay) in one file would overwrite
    // each other.
    const std::string clash = output_clash(o);
    if (!clash.empty()) return usage_error(clash);
    command_run run(o, argv0);
    return run.run();
}

}  // namespace vorn_host
