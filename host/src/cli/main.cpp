// vorn-host: the panel host emulator's command line.
//
//   vorn-host [options] MODULE [SCENARIO|FOLDER...]
//
// Checks the module file (its exports, its version facts), loads it, plays
// each SCENARIO with a new script of it, each in a child process of its own
// unless --in-process, then a random run when asked (--random N), prints the
// transcript and closes with "N passed, N failed" (scenarios, the random run
// counting as one). With no scenario and a terminal on standard input, a
// prompt takes scenario lines. Exit codes are listed in session/exit_codes.h, in
// the usage text and in docs/host.md.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "session/exit_codes.h"
#include "cli/interactive.h"
#include "reports/json_report.h"
#include "reports/junit_report.h"
#include "reports/progress_line.h"
#include "session/check.h"
#include "session/event_stream.h"
#include "session/tally.h"
#include "boundary/direct_endpoint.h"
#include "boundary/loader.h"
#include "checks/module_check.h"
#include "isolation/child_process.h"
#include "isolation/sandbox.h"
#include "cli/options.h"
#include "session/random_run.h"
#include "util/name_glob.h"
#include "session/replay_recorder.h"
#include "scenario/scenario.h"
#include "session/scenario_run.h"
#include "session/session_setup.h"
#include "reports/transcript.h"
#include "util/shell_words.h"
#include "util/text_util.h"
#if defined(VORN_HOST_SERVE)
#include "serve/serve_command.h"
#endif

namespace {

using namespace vorn_host;

#if !defined(VORN_HOST_VERSION)
#define VORN_HOST_VERSION "unknown"
#endif

// A usage error is one line; --help has the rest.
int usage_error(const std::string& message) {
    std::cerr << "vorn-host: " << visible(message) << " (see --help)\n";
    return exit_codes::usage;
}

// A path the host builds (a scenario in a folder, the panel folder handed
// to the factory, which the component joins with "/"), with one separator:
// on Windows every backslash is "/", which names the same file there.
std::string slashed(std::string path) {
#if defined(_WIN32)
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

std::string folder_of(const std::string& file) {
    std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : slashed(folder);
}

// The program as a command line names it from any folder: a path made
// absolute, a bare name (found on the PATH) as it is.
std::string program_path(const std::string& argv0) {
    if (argv0.find('/') == std::string::npos && argv0.find('\\') == std::string::npos) return argv0;
    return absolute_path(argv0);
}

bool is_terminal(int fd = 0) {
#if defined(_WIN32)
    (void)fd;
    return false;
#else
    return isatty(fd) == 1;
#endif
}

// The file a path writes to: made absolute, its folders resolved as far as
// they exist, and a link at its end followed, also one whose target does not
// exist yet (writing through it creates the target), to 40 links deep.
std::filesystem::path written_file(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return fs::path(path).lexically_normal();
    for (int links = 0; links <= 40; ++links) {
        fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
        if (ec) folder = p.parent_path();
        p = folder / p.filename();
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : folder / target;
    }
    return p.lexically_normal();
}

// Whether two paths name one file: the same file when both exist, else the
// same file written to (a dangling link names its target).
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) {
        const bool same = std::filesystem::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return written_file(a) == written_file(b);
}

// The file name of a scenario as --only matches it ("-" for standard input).
bool matches_only(const std::vector<std::string>& patterns, const std::string& file) {
    if (patterns.empty()) return true;
    const std::string name = file == "-" ? file : std::filesystem::path(file).filename().string();
    for (const std::string& p : patterns) {
        if (name_glob_match(p, name)) return true;
    }
    return false;
}

// What a file that should be a scenario starts with when it is a module
// instead ("" when it is not one).
std::string module_magic(const std::string& path) {
    std::error_code ec;
    if (path == "-" || !std::filesystem::is_regular_file(path, ec)) return std::string();  // never waits on a FIFO
    std::ifstream in(path, std::ios::binary);
    char head[4] = {0, 0, 0, 0};
    in.read(head, sizeof head);
    if (in.gcount() == 4 && std::string(head, 4) == "\x7F" "ELF") return "an ELF module";
    if (in.gcount() >= 2 && head[0] == 'M' && head[1] == 'Z') return "a PE module (a DLL)";
    return std::string();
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
                const std::string folder = slashed(input);
                found.push_back(folder + (folder.back() == '/' ? "" : "/") + name);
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

void print_exports(std::ostream& out, const module_facts& facts, const module_checks& checks);
void print_version(std::ostream& out, const module_facts& facts);

// Every text from the module file is printed through visible(): an export's
// name, an imported library's, a version fact's key and value are the
// module's own bytes.
void print_info(std::ostream& out, const std::string& path, const module_facts& facts, const module_checks& checks) {
    out << "module " << visible(path) << ": " << visible(facts.description) << "\n";
    if (!facts.damage.empty()) out << "  damaged: " << visible(facts.damage) << "\n";
    if (facts.format == module_facts::elf || facts.format == module_facts::pe) {
        out << "  imports: ";
        for (size_t i = 0; i < facts.imports.size(); ++i) out << (i ? ", " : "") << visible(facts.imports[i]);
        if (facts.imports_more) out << " and " << facts.imports_more << " more";
        out << (facts.imports.empty() ? "none\n" : "\n");
    }
    if (!checks.checked && !facts.has_version) {
        out << "  exports and version facts: not read\n";
        return;
    }
    if (!checks.checked) {
        out << "  exports: not read\n";
    } else {
        print_exports(out, facts, checks);
    }
    print_version(out, facts);
}

void print_exports(std::ostream& out, const module_facts& facts, const module_checks& checks) {
    out << "  exports: ";
    for (size_t i = 0; i < facts.exports.size(); ++i) out << (i ? ", " : "") << visible(facts.exports[i]);
    out << (facts.exports.empty() ? "none\n" : "\n");
    out << "  factory " << VORN_FACTORY_NAME << (checks.factory_exported ? ": exported" : ": NOT exported") << "\n";
    if (!checks.extras.empty()) out << "  exports besides the factory: " << checks.extras.size() << "\n";
}

void print_version(std::ostream& out, const module_facts& facts) {
    if (!facts.has_version) {
        out << "  version facts: none (" << visible(facts.no_version) << ")\n";
        return;
    }
    out << "  version facts (" << visible(facts.version_source);
    for (const std::string& tag : facts.version_tags) out << ", " << visible(tag);
    out << "):\n";
    size_t width = 0;
    for (const auto& f : facts.version) width = std::max(width, visible(f.first).size());
    for (const auto& f : facts.version) {
        const std::string key = visible(f.first);
        out << "    " << key << std::string(width - key.size() + 2, ' ') << visible(f.second) << "\n";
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
    // The seed also as a text: a JSON number above 2^53 loses digits in
    // readers that hold numbers as doubles (JavaScript's).
    if (o.random) {
        random = json{{"events", o.random_events}, {"seed", seed}, {"seed_text", std::to_string(seed)}, {"commands", o.commands}};
    }
    return json{{"vorn_host", 1},
                {"module", o.module},
                {"format", facts.description},
                {"exports", checks.checked ? json(facts.exports) : json(nullptr)},
                {"extra_exports", checks.checked ? json(checks.extras) : json(nullptr)},
                {"imports", facts.format == module_facts::elf || facts.format == module_facts::pe ? json(facts.imports)
                                                                                                  : json(nullptr)},
                {"damage", facts.damage.empty() ? json(nullptr) : json(facts.damage)},
                {"version", version},
                {"isolation", isolated ? "child process" : "in process"},
                {"timeout", o.timeout},
                {"load_timeout", o.load_timeout},
                {"promise", promise ? json(promise->name) : json(nullptr)},
                {"scenarios", files},
                {"random", random}};
}

// The panel files the component asked to show that do not exist, each once,
// with the scenario that showed it first (--strict fails the run for them).
class missing_panels : public event_observer {
public:
    void on(const event& e) override {
        if (const auto* b = std::get_if<ev::began>(&e)) {
            file_ = b->file;
        } else if (const auto* c = std::get_if<ev::command_sent>(&e)) {
            if (c->reply || c->note.compare(0, 14, "no panel file ") != 0) return;
            const std::string panel = c->note.substr(14);
            if (std::find(seen_.begin(), seen_.end(), panel) != seen_.end() || seen_.size() >= 100) return;
            seen_.push_back(panel);
            files_.push_back("no panel file " + panel + " (shown by " + file_ + ")");
        }
    }
    const std::vector<std::string>& files() const { return files_; }

private:
    std::string file_;
    std::vector<std::string> seen_, files_;
};

// A scenario that could not go on says why on standard error too.
class stop_notice : public event_observer {
public:
    void on(const event& e) override {
        const auto* end = std::get_if<ev::ended>(&e);
        if (!end) return;
        const session_summary& s = end->summary;
        if (s.outcome == session_summary::null_script || s.outcome == session_summary::bad_input) {
            std::cerr << "vorn-host: " << visible(s.error) << "\n";
        }
    }
};

// Where the reports go, and how a run that stops before it plays is
// written into them.
struct reports {
    const options& o;
    std::ofstream json_file;
    std::ostream* json_out = nullptr;  // the file, or standard output for --json -
    std::unique_ptr<json_report> json;
    junit_report junit;
    bool json_failed = false;

    explicit reports(const options& given, const std::string& module_name) : o(given), junit(module_name) {}

    // Opens the JSON report (the JUnit one is written at the end; it is
    // tried here). False with a message when a report cannot be written.
    bool open() {
        if (!o.json.empty()) {
            if (o.json == "-") {
                json_out = &std::cout;
            } else {
                json_file.open(o.json, std::ios::binary | std::ios::trunc);
                if (!json_file) return cannot_write_json();
                json_out = &json_file;
            }
            json.reset(new json_report(*json_out));
        }
        if (!o.junit.empty() && !std::ofstream(o.junit, std::ios::app)) {
            std::cerr << "vorn-host: cannot write the JUnit report " << visible(o.junit) << "\n";
            return false;
        }
        return true;
    }
    bool cannot_write_json() {
        if (!json_failed) std::cerr << "vorn-host: cannot write the JSON report " << (o.json == "-" ? "to standard output" : visible(o.json)) << "\n";
        json_failed = true;
        return false;
    }
    // The JSON report's first object; false when it could not be written.
    bool run(const json_report::json& facts) {
        if (!json) return true;
        json->run(facts);
        return json_out->good() || cannot_write_json();
    }
    // Flushes and closes; the code, raised to usage when a report could
    // not be written.
    int close(int code) {
        if (json) {
            json_out->flush();
            if (json_out == &json_file) json_file.close();
            if (json_out->fail()) cannot_write_json();
            if (json_failed) code = std::max(code, exit_codes::usage);
        }
        if (!o.junit.empty() && !junit.write(o.junit)) {
            std::cerr << "vorn-host: cannot write the JUnit report " << visible(o.junit) << "\n";
            code = std::max(code, exit_codes::usage);
        }
        return code;
    }
    // A run that stops before anything plays: the lines on standard error
    // (each through visible(), so a text in one cannot begin another), an
    // error object and the summary in the JSON report, an error test case in
    // the JUnit report (the message there: the lines joined by newlines).
    int stop(int code, const std::string& about, const std::string& type, const std::vector<std::string>& lines,
             const json_report::json& facts) {
        std::string message;
        for (const std::string& line : lines) {
            std::cerr << "vorn-host: " << visible(line) << "\n";
            message += (message.empty() ? "" : "\n") + line;
        }
        if (json && !json_failed) {
            run(facts);
            json->error(type, message, code);
            json->on(ev::run_ended{0, 0, code});
        }
        junit.add_error(about, type, message);
        return close(code);
    }
};

}  // namespace

int main(int argc, char** argv) {
    vorn_host::harden_self();
#if defined(VORN_HOST_SERVE)
    if (argc > 1 && std::string(argv[1]) == "serve") return vorn_host::serve::run_serve(argc - 1, argv + 1);
#elif defined(_WIN32)
    if (argc > 1 && std::string(argv[1]) == "serve") {
        return usage_error("vorn-host.exe has no serve: run vorn-host serve on Linux, which plays the DLL under wine");
    }
#else
    if (argc > 1 && std::string(argv[1]) == "serve") return usage_error("this vorn-host is built without serve");
#endif
    options_parse parsed = parse_options(argc, argv);
    if (!parsed.ok) return usage_error(parsed.error);
    const options& o = parsed.content;
    if (o.help) {
        std::cout << usage_text;
#if defined(VORN_HOST_SERVE)
        std::cout << "\nvorn-host serve [options] MODULE shows the component's panels live on a page in a\n"
                     "browser and drives it from there (vorn-host serve --help).\n";
#endif
        return exit_codes::passed;
    }
    if (o.version) {
        std::cout << "vorn-host " << VORN_HOST_VERSION << "\n";
        return exit_codes::passed;
    }

    // Two reports (or a report and the replay) in one file would overwrite
    // each other.
    {
        std::vector<std::pair<std::string, std::string>> outputs;
        if (!o.json.empty()) outputs.emplace_back("--json", o.json);
        if (!o.junit.empty()) outputs.emplace_back("--junit", o.junit);
        if (!o.save_failure.empty()) outputs.emplace_back("--save-failure", o.save_failure);
        // --json - is standard output: the same as another -, and no file.
        const auto same_output = [](const std::string& a, const std::string& b) {
            return a == "-" || b == "-" ? a == b : same_file(a, b);
        };
        for (size_t i = 0; i < outputs.size(); ++i) {
            for (size_t k = i + 1; k < outputs.size(); ++k) {
                if (same_output(outputs[i].second, outputs[k].second)) {
                    return usage_error(outputs[i].first + " " + outputs[i].second + " and " + outputs[k].first + " " +
                                       outputs[k].second + " name the same file");
                }
            }
            if (i == 0 && o.json == "-") continue;
            for (const std::string& input : o.inputs) {
                if (input != "-" && same_file(outputs[i].second, input)) {
                    return usage_error(outputs[i].first + " " + outputs[i].second + " would overwrite the scenario " + input);
                }
            }
            if (same_file(outputs[i].second, o.module)) {
                return usage_error(outputs[i].first + " " + outputs[i].second + " would overwrite the module " + o.module);
            }
        }
    }

    const std::string module_name = std::filesystem::path(o.module).filename().string();
    std::vector<std::string> warnings;  // what --strict fails the run for
    auto warn = [&warnings](const std::string& text) {
        std::cerr << "vorn-host: warning: " << visible(text) << "\n";
        warnings.push_back(text);
    };

    std::vector<std::string> files;
    std::string error;
    const bool collected = collect_scenarios(o.inputs, files, error);
    if (!collected && o.list) {
        std::cerr << "vorn-host: " << visible(error) << "\n";
        return exit_codes::bad_input;
    }
    if (collected && !o.only.empty()) {
        std::vector<std::string> picked;
        for (const std::string& f : files) {
            if (matches_only(o.only, f)) picked.push_back(f);
        }
        std::string patterns;
        for (const std::string& p : o.only) patterns += (patterns.empty() ? "" : ", ") + p;
        if (picked.empty() && !files.empty()) {
            std::cerr << "vorn-host: --only " << visible(patterns) << " matches none of the " << files.size() << " scenarios\n";
            return exit_codes::bad_input;
        }
        std::cerr << "vorn-host: --only " << visible(patterns) << ": " << picked.size() << " of " << files.size() << " scenarios\n";
        files = picked;
    }
    if (o.list) {
        for (const std::string& f : files) std::cout << visible(f) << "\n";
        if (o.random) {
            std::cout << (o.seed_given ? random_run_name(o.seed) : std::string("random seed (a new one)")) << ", "
                      << o.random_events << " events\n";
        }
        std::cout << files.size() << (files.size() == 1 ? " scenario" : " scenarios")
                  << (o.random ? " and a random run\n" : "\n");
        return exit_codes::passed;
    }
    const bool prompt = collected && files.empty() && !o.random && !o.info && is_terminal();
    if (collected && files.empty() && !o.random && !o.info && !prompt) {
#if defined(_WIN32)
        return usage_error("give a scenario, a folder of scenarios or --random N (vorn-host.exe has no prompt)");
#else
        return usage_error("give a scenario, a folder of scenarios or --random N (or run at a terminal for a prompt)");
#endif
    }

    uint64_t seed = o.seed;
    if (o.random && !o.seed_given) {
        std::random_device device;
        seed = (static_cast<uint64_t>(device()) << 32) ^ device();
    }

    // The reports, before anything can stop the run, so that every stop is
    // in them.
    reports out_files(o, module_name);
    if (!prompt && !out_files.open()) return exit_codes::usage;
    module_facts facts;
    module_checks checks;
    scenario_checks checked;
    const bool isolated = !o.in_process && !prompt;
    auto facts_now = [&] { return run_facts(o, facts, checks, isolated, checked.promise, files, seed); };
    if (!collected) return out_files.stop(exit_codes::bad_input, "scenarios", "malformed scenario", {error}, facts_now());

    // Every scenario is read before anything runs; every error of each is
    // listed.
    std::vector<scenario> scenarios;
    std::vector<std::string> all_errors;
    for (const std::string& file : files) {
        const std::string magic = module_magic(file);
        if (!magic.empty()) {
            const std::string e = "cannot read scenario " + file + ": it is " + magic +
                                  " (the module comes first: vorn-host [options] MODULE SCENARIO...)";
            all_errors.push_back(e);
            continue;
        }
        scenario_parse read = read_scenario(file);
        if (!read.ok) {
            if (read.errors.empty()) read.errors.push_back(read.error);
            all_errors.insert(all_errors.end(), read.errors.begin(), read.errors.end());
            if (read.more_errors) all_errors.push_back(file + ": " + std::to_string(read.more_errors) + " more errors");
            continue;
        }
        scenarios.push_back(std::move(read.content));
    }
    if (!all_errors.empty()) {
        return out_files.stop(exit_codes::bad_input, files.size() == 1 ? files.front() : "scenarios", "malformed scenario",
                              all_errors, facts_now());
    }

    // The module file, before any of its code runs.
    // Opened once: every load is of this file, whatever is renamed over it.
    const opened_module opened = open_module_file(o.module);
    facts = opened.facts;
    checks = check_module(facts);
    const module_findings found = find_module_faults(o.module, facts, checks);
    if (found.stop == module_findings::refused) {
        return out_files.stop(exit_codes::cannot_load, module_name, "cannot load", {found.why}, facts_now());
    }
    if (o.info) {
        print_info(std::cout, o.module, facts, checks);
        if (facts.format == module_facts::unreadable) warn("--info: " + facts.description);
    }
    if (found.stop == module_findings::gnu_abi) {
        return out_files.stop(exit_codes::cannot_load, module_name, "cannot load", {found.why}, facts_now());
    }
    if (found.stop == module_findings::no_factory) {
        return out_files.stop(exit_codes::no_factory, module_name, "no factory", {found.why}, facts_now());
    }
    for (const std::string& text : found.warnings) warn(text);
    std::error_code ec;
    if (o.panels_given && !std::filesystem::is_directory(o.panels, ec)) {
        warn("--panels " + o.panels + " is not a folder: no panel file will be found");
    }
    auto strict_verdict = [&](int code) {
        if (!o.strict || warnings.empty()) return code;
        std::string text;
        for (const std::string& w : warnings) text += w + "\n";
        std::cerr << "vorn-host: --strict: " << warnings.size() << (warnings.size() == 1 ? " warning fails" : " warnings fail")
                  << " the run\n";
        if (!o.junit.empty()) out_files.junit.add_error("vorn-host --strict", "warning", text);
        return code == exit_codes::passed ? exit_codes::warned : code;
    };
    if (o.info && files.empty() && !o.random) return out_files.close(strict_verdict(exit_codes::passed));

    if (o.promise == "auto") checked.promise = check_for_module(facts.fact("InternalName"));
    else if (o.promise != "none") checked.promise = find_check(o.promise);
    module_access access;
    access.module = o.module;
    access.isolated = isolated;
    access.timeout = o.timeout;
    access.load_timeout = o.load_timeout;
    access.windows_module = facts.format == module_facts::pe;
    access.module_fd = opened.fd;
    const sandbox_choice sandbox = isolated ? choose_sandbox(o.sandbox, access.windows_module, program_beside_self("vorn-relay"))
                                            : sandbox_choice{};
    const std::string no_sandbox = !isolated && o.sandbox == sandbox_mode::required
                                       ? "--sandbox require: --in-process plays in vorn-host's own process"
                                       : sandbox.error;
    if (!no_sandbox.empty()) return out_files.stop(exit_codes::no_sandbox, module_name, "no sandbox", {no_sandbox}, facts_now());
    if (!sandbox.warning.empty()) warn(sandbox.warning);
    access.sandbox = sandbox.use;

    // Loading: here for a run in this process; in a child of its own
    // otherwise, so that a module whose loading crashes ends only that child.
    auto load_failed = [&](int state, const std::string& message) {
        std::string text = message;
        if (text.compare(0, 11, "vorn-host: ") == 0) text.erase(0, 11);
        if (std::filesystem::path(o.module).extension() == ".scenario") {
            text += " (it looks like a scenario: the module comes first: vorn-host [options] MODULE SCENARIO...)";
        }
        const bool no_factory = state == module::no_factory;
        return out_files.stop(no_factory ? exit_codes::no_factory : exit_codes::cannot_load, module_name,
                              no_factory ? "no factory" : "cannot load", {text}, facts_now());
    };
    module component;
    if (!isolated) {
#if !defined(_WIN32)
        if (access.windows_module) {
            return load_failed(module::cannot_load,
                               "cannot load module " + o.module +
                                   " in this process: a Windows DLL plays in a child process under wine" +
                                   (prompt ? " (the prompt plays in this process: give a scenario)"
                                           : " (leave out --in-process)"));
        }
#endif
        if (component.load(o.module, opened.fd) != module::loaded) return load_failed(component.state(), component.error());
        access.factory = component.factory();
    } else {
        const load_check probe = check_loading(access);
        if (probe.load_status != 0) return load_failed(probe.load_status, probe.error);
        if (probe.failure.failed) {
            const session_summary::outcome_kind outcome = outcome_of(probe.failure);
            return out_files.stop(code_of(outcome), module_name, verdict_name(outcome),
                                  {"loading module " + o.module + " " + verdict_name(outcome) + ": " +
                                   probe.failure.error},
                                  facts_now());
        }
    }

    session_config base;
    base.module = module_name;
    if (prompt) {
        base.panels = o.panels_given ? slashed(o.panels) : ".";
        // A person at the prompt may stop in a debugger: no time limit.
        access.timeout = 0;
        set_in_process_closing([](const endpoint_failure& failure) {
            return failure.timed_out ? exit_codes::timed_out : exit_codes::crashed;
        });
        return run_prompt(access, base, checked, std::cin, std::cout);
    }

    if (!out_files.run(facts_now())) return out_files.close(exit_codes::usage);
    // With --json - the JSON report has standard output to itself.
    std::ostream& text_out = o.json == "-" ? std::cerr : std::cout;
    transcript out(text_out, o.quiet);
    json_report* json = out_files.json.get();
    junit_report& junit = out_files.junit;

    run_tally totals(code_of);
    stop_notice notice;
    missing_panels missing;

    event_stream front;
    front.add(out);
    if (json) front.add(*json);
    if (!o.junit.empty()) front.add(junit);
    front.add(totals);
    front.add(notice);
    front.add(missing);
    // An in-process component that ends the process or overruns its time
    // ends the run in the call: the session has ended with the verdict; the
    // run is closed here as at its end, and what did not play is named.
    size_t started = 0;
    const size_t runs = scenarios.size() + (o.random ? 1 : 0);
    set_in_process_closing([&](const endpoint_failure&) {
        if (started < runs) {
            std::cerr << "vorn-host: the in-process component ended the run; not played: " << runs - started
                      << (runs - started == 1 ? " run" : " runs") << " after it\n";
        }
        ev::run_ended closing = totals.totals();
        closing.exit_code = strict_verdict(closing.exit_code);
        front.on(closing);
        return out_files.close(closing.exit_code);
    });
    for (const scenario& s : scenarios) {
        ++started;
        session_config config = base;
        config.panels = o.panels_given ? slashed(o.panels) : s.file == "-" ? "." : folder_of(s.file);
        play_scenario(access, config, s, front, checked);
    }

    if (o.random) {
        random_plan plan;
        plan.events = o.random_events;
        plan.seed = seed;
        plan.commands = o.commands;
        plan.checks = checked;
        session_config config = base;
        config.panels = o.panels_given ? slashed(o.panels) : ".";
        // The command line that plays the replay, with absolute paths so
        // that it plays the same from any folder.
        const std::string replay = shell_word(program_path(argv[0])) + " " +
                                   (checked.promise ? "--promise " + std::string(checked.promise->name) + " " : std::string()) +
                                   "--panels " + shell_word(absolute_path(config.panels)) + " " +
                                   shell_word(absolute_path(o.module));
        const std::string about = "vorn-host --random " + std::to_string(plan.events) + " --seed " +
                                  std::to_string(seed) + " on " + shell_word(o.module) + " (panels " +
                                  shell_word(config.panels) + ")";
        replay_recorder recorder(o.save_failure, about, replay, text_out);
        // A progress line where a person watches a terminal that the
        // transcript does not fill line by line.
        std::unique_ptr<progress_line> progress;
        if (is_terminal(2) && o.json != "-" && (o.quiet || !is_terminal(1))) {
            const auto every = std::chrono::milliseconds(static_cast<long long>(o.progress_every * 1000));
            progress.reset(new progress_line(std::cerr, plan.events, every));
        }
        event_stream to;
        if (progress) to.add(*progress);
        to.add(out);
        to.add(recorder);
        if (json) {
            json->replay_from(recorder);
            to.add(*json);
        }
        if (!o.junit.empty()) {
            junit.replay_from(recorder);
            to.add(junit);
        }
        to.add(totals);
        to.add(notice);
        to.add(missing);
        ++started;
        play_random(access, config, plan, to);
    }

    // Under --strict a warning fails a run that nothing else failed.
    for (const std::string& m : missing.files()) {
        if (o.strict) warn(m);
    }
    ev::run_ended closing = totals.totals();
    closing.exit_code = strict_verdict(closing.exit_code);
    // The closing line and the JSON report's last object.
    front.on(closing);
    return out_files.close(closing.exit_code);
}
