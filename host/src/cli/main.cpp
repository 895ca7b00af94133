// vorn-host: the panel host emulator's command line.
//
//   vorn-host [options] MODULE [SCENARIO|FOLDER...]
//
// Checks the module file (its exports, its version facts), loads it, plays
// each SCENARIO with a new script of it, each in a child process of its own
// unless --in-process, then a random run when asked (--random N), prints the
// transcript and closes with "N passed, N failed" (scenarios, the random run
// counting as one). With no scenario and a terminal on standard input, a
// prompt takes scenario lines. Exit codes are listed in exit_codes below, in
// the usage text and in docs/host.md.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "cli/interactive.h"
#include "reports/json_report.h"
#include "reports/junit_report.h"
#include "session/check.h"
#include "session/event_stream.h"
#include "session/tally.h"
#include "boundary/loader.h"
#include "checks/module_check.h"
#include "cli/options.h"
#include "session/random_run.h"
#include "session/replay_recorder.h"
#include "scenario/scenario.h"
#include "session/scenario_run.h"
#include "session/session_setup.h"
#include "reports/transcript.h"

namespace {

using namespace vorn_host;

namespace exit_codes {
constexpr int passed = 0;       // every expectation held, every ledger clean
constexpr int failed = 1;       // an expectation failed or a fault was found
constexpr int usage = 2;        // bad command line, or a report file that cannot be written
constexpr int cannot_load = 3;  // the module cannot be loaded
constexpr int no_factory = 4;   // the module exports no factory (VORN_FACTORY_NAME)
constexpr int null_script = 5;  // the factory returned null
constexpr int bad_input = 6;    // a scenario or panel file cannot be read or breaks the format
constexpr int crashed = 7;      // a component ended its child process
constexpr int timed_out = 8;    // a call into a component did not return in time
}  // namespace exit_codes

int usage_error(const std::string& message) {
    std::cerr << "vorn-host: " << message << "\n\n" << usage_text;
    return exit_codes::usage;
}

std::string folder_of(const std::string& file) {
    std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : folder;
}

bool is_terminal() {
#if defined(_WIN32)
    return false;
#else
    return isatty(0) == 1;
#endif
}

// Scenario files from the arguments: a folder gives its *.scenario files in
// name order. False (with a message) when a folder holds none.
bool collect_scenarios(const std::vector<std::string>& inputs, std::vector<std::string>& files, std::string& error) {
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (!std::filesystem::is_directory(input, ec)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(input, ec)) {
            if (entry.path().extension() == ".scenario" && entry.is_regular_file(ec)) {
                std::string name = entry.path().filename().string();
                found.push_back(input + (input.back() == '/' ? "" : "/") + name);
            }
        }
        if (found.empty()) {
            error = "cannot read scenario " + input + ": a folder without *.scenario files";
            return false;
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return true;
}

void print_info(std::ostream& out, const std::string& path, const module_facts& facts, const module_checks& checks) {
    out << "module " << path << ": " << facts.description << "\n";
    if (!checks.checked) {
        out << "  exports and version facts: not read\n";
        return;
    }
    out << "  exports: ";
    for (size_t i = 0; i < facts.exports.size(); ++i) out << (i ? ", " : "") << facts.exports[i];
    out << (facts.exports.empty() ? "none\n" : "\n");
    out << "  factory " << VORN_FACTORY_NAME << (checks.factory_exported ? ": exported" : ": NOT exported") << "\n";
    if (!checks.extras.empty()) out << "  exports besides the factory: " << checks.extras.size() << "\n";
    if (!facts.has_version) {
        out << "  version facts: none (" << facts.no_version << ")\n";
        return;
    }
    out << "  version facts (" << facts.version_source;
    for (const std::string& tag : facts.version_tags) out << ", " << tag;
    out << "):\n";
    size_t width = 0;
    for (const auto& f : facts.version) width = std::max(width, f.first.size());
    for (const auto& f : facts.version) {
        out << "    " << f.first << std::string(width - f.first.size() + 2, ' ') << f.second << "\n";
    }
    if (facts.version.empty()) out << "    (no key=value entries)\n";
}

json_report::json run_facts(const options& o, const module_facts& facts, const module_checks& checks, bool isolated,
                            const check_kind* promise, const std::vector<std::string>& files, uint64_t seed) {
    using json = json_report::json;
    json version = nullptr;
    if (facts.has_version) {
        version = json::object();
        for (const auto& f : facts.version) version[f.first] = f.second;
    }
    json random = nullptr;
    if (o.random) random = json{{"events", o.random_events}, {"seed", seed}, {"commands", o.commands}};
    return json{{"vorn_host", 1},
                {"module", o.module},
                {"format", facts.description},
                {"exports", checks.checked ? json(facts.exports) : json(nullptr)},
                {"extra_exports", checks.checked ? json(checks.extras) : json(nullptr)},
                {"version", version},
                {"isolation", isolated ? "child process" : "in process"},
                {"timeout", isolated ? json(o.timeout) : json(nullptr)},
                {"promise", promise ? json(promise->name) : json(nullptr)},
                {"scenarios", files},
                {"random", random}};
}

int code_of(session_summary::outcome_kind outcome) {
    switch (outcome) {
    case session_summary::passed: return exit_codes::passed;
    case session_summary::failed: return exit_codes::failed;
    case session_summary::null_script: return exit_codes::null_script;
    case session_summary::bad_input: return exit_codes::bad_input;
    case session_summary::crashed: return exit_codes::crashed;
    case session_summary::timed_out: return exit_codes::timed_out;
    }
    return exit_codes::failed;
}

// A scenario that could not go on says why on standard error too.
class stop_notice : public event_observer {
public:
    void on(const event& e) override {
        const auto* end = std::get_if<ev::ended>(&e);
        if (!end) return;
        const session_summary& s = end->summary;
        if (s.outcome == session_summary::null_script || s.outcome == session_summary::bad_input) {
            std::cerr << "vorn-host: " << s.error << "\n";
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    options_parse parsed = parse_options(argc, argv);
    if (!parsed.ok) return usage_error(parsed.error);
    const options& o = parsed.content;
    if (o.help) {
        std::cout << usage_text;
        return exit_codes::passed;
    }

    std::vector<std::string> files;
    std::string error;
    if (!collect_scenarios(o.inputs, files, error)) {
        std::cerr << "vorn-host: " << error << "\n";
        return exit_codes::bad_input;
    }
    const bool prompt = files.empty() && !o.random && !o.info && is_terminal();
    if (files.empty() && !o.random && !o.info && !prompt) {
        return usage_error("give a scenario, a folder of scenarios or --random N (or run at a terminal for a prompt)");
    }

    // Every scenario is read before anything runs.
    std::vector<scenario> scenarios;
    for (const std::string& file : files) {
        scenario_parse read = read_scenario(file);
        if (!read.ok) {
            std::cerr << "vorn-host: " << read.error << "\n";
            return exit_codes::bad_input;
        }
        scenarios.push_back(std::move(read.content));
    }

    // The module file, before any of its code runs.
    const module_facts facts = inspect_module_file(o.module);
    if (report_refusal(o.module, facts, std::cerr)) return exit_codes::cannot_load;
    const module_checks checks = check_module(facts);
    if (o.info) print_info(std::cout, o.module, facts, checks);
    if (checks.checked && !checks.factory_exported) {
        std::cerr << "vorn-host: module " << o.module << " does not export " << VORN_FACTORY_NAME;
        if (!checks.lookalikes.empty()) {
            std::cerr << " under its bare name (it exports " << checks.lookalikes.front()
                      << ": a decorated or C++ name; declare the factory with VORN_DEFINE_FACTORY)";
        }
        std::cerr << "\n";
        return exit_codes::no_factory;
    }
    if (checks.checked && !checks.extras.empty()) {
        std::cerr << "vorn-host: warning: module " << o.module << " exports more than " << VORN_FACTORY_NAME << ":";
        for (size_t i = 0; i < checks.extras.size(); ++i) std::cerr << (i ? ", " : " ") << checks.extras[i];
        std::cerr << "\n";
    }
    if (o.info && files.empty() && !o.random) return exit_codes::passed;

    scenario_checks checked;
    if (o.promise == "auto") checked.promise = check_for_module(facts.fact("InternalName"));
    else if (o.promise != "none") checked.promise = find_check(o.promise);
    const bool isolated = !o.in_process && !prompt;
    module_access access;
    access.module = o.module;
    access.isolated = isolated;
    access.timeout = o.timeout;
    access.windows_module = facts.format == module_facts::pe;
    const std::string module_name = std::filesystem::path(o.module).filename().string();

    // Loading: here for a run in this process; in a child of its own
    // otherwise, so that a module whose loading crashes ends only that child.
    module component;
    if (!isolated) {
#if !defined(_WIN32)
        if (access.windows_module) {
            std::cerr << "vorn-host: cannot load module " << o.module
                      << " in this process: a Windows DLL plays in a child process under wine"
                      << (prompt ? " (the prompt plays in this process: give a scenario)" : " (leave out --in-process)")
                      << "\n";
            return exit_codes::cannot_load;
        }
#endif
        if (component.load(o.module) != module::loaded) {
            std::cerr << "vorn-host: " << component.error() << "\n";
            return component.state() == module::no_factory ? exit_codes::no_factory : exit_codes::cannot_load;
        }
        access.factory = component.factory();
    } else {
        const load_check probe = check_loading(access);
        if (probe.load_status != 0) {
            std::cerr << "vorn-host: " << probe.error << "\n";
            return probe.load_status == module::no_factory ? exit_codes::no_factory : exit_codes::cannot_load;
        }
        if (probe.failure.failed) {
            const session_summary::outcome_kind outcome =
                probe.failure.timed_out ? session_summary::timed_out : session_summary::crashed;
            std::cerr << "vorn-host: loading module " << o.module << " " << verdict_name(outcome) << ": "
                      << probe.failure.error << "\n";
            return code_of(outcome);
        }
    }

    session_config base;
    base.module = module_name;
    if (prompt) {
        base.panels = o.panels_given ? o.panels : ".";
        return run_prompt(access, base, checked, std::cin, std::cout);
    }

    uint64_t seed = o.seed;
    if (o.random && !o.seed_given) {
        std::random_device device;
        seed = (static_cast<uint64_t>(device()) << 32) ^ device();
    }

    // The reports.
    std::ofstream json_file;
    std::unique_ptr<json_report> json;
    if (!o.json.empty()) {
        json_file.open(o.json, std::ios::binary | std::ios::trunc);
        if (!json_file) {
            std::cerr << "vorn-host: cannot write the JSON report " << o.json << "\n";
            return exit_codes::usage;
        }
        json.reset(new json_report(json_file));
        json->run(run_facts(o, facts, checks, isolated, checked.promise, files, seed));
    }
    if (!o.junit.empty() && !std::ofstream(o.junit, std::ios::app)) {
        std::cerr << "vorn-host: cannot write the JUnit report " << o.junit << "\n";
        return exit_codes::usage;
    }
    junit_report junit(module_name);
    transcript out(std::cout, o.quiet);

    run_tally totals(code_of);
    stop_notice notice;

    event_stream front;
    front.add(out);
    if (json) front.add(*json);
    if (!o.junit.empty()) front.add(junit);
    front.add(totals);
    front.add(notice);
    for (const scenario& s : scenarios) {
        session_config config = base;
        config.panels = o.panels_given ? o.panels : folder_of(s.file);
        play_scenario(access, config, s, front, checked);
    }

    if (o.random) {
        random_plan plan;
        plan.events = o.random_events;
        plan.seed = seed;
        plan.commands = o.commands;
        plan.checks = checked;
        session_config config = base;
        config.panels = o.panels_given ? o.panels : ".";
        const std::string replay = std::string(argv[0]) + " " + (checked.promise ? "--promise " + std::string(checked.promise->name) + " " : std::string()) +
                                   "--panels " + config.panels + " " + o.module + " FILE";
        const std::string about = "vorn-host --random " + std::to_string(plan.events) + " --seed " +
                                  std::to_string(seed) + " on " + o.module + " (panels " + config.panels + ")";
        replay_recorder recorder(o.save_failure, about, replay, std::cout);
        event_stream to;
        to.add(out);
        to.add(recorder);
        if (json) {
            json->replay_from(recorder);
            to.add(*json);
        }
        if (!o.junit.empty()) to.add(junit);
        to.add(totals);
        to.add(notice);
        play_random(access, config, plan, to);
    }

    // The closing line and the JSON report's last object.
    front.on(totals.totals());
    int code = totals.totals().exit_code;
    if (!o.junit.empty() && !junit.write(o.junit)) {
        std::cerr << "vorn-host: cannot write the JUnit report " << o.junit << "\n";
        code = std::max(code, exit_codes::usage);
    }
    return code;
}
