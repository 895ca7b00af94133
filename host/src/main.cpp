// vorn-host: the panel host emulator's command line.
//
//   vorn-host [options] MODULE SCENARIO...
//
// Loads MODULE once, plays each SCENARIO with a new script of it, prints the
// transcript and closes with "N passed, N failed" (scenarios). Exit codes are
// listed in exit_codes below and in docs/host.md.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "loader.h"
#include "scenario.h"
#include "session.h"
#include "transcript.h"

namespace {

namespace exit_codes {
// main() keeps the largest code over all scenarios, so the order of these values is also their
// order of severity.
constexpr int passed = 0;       // every expectation held, every ledger clean
constexpr int failed = 1;       // an expectation failed or a fault was found
constexpr int usage = 2;        // bad command line
constexpr int cannot_load = 3;  // the module cannot be loaded
constexpr int no_factory = 4;   // the module exports no load_vorn_client_script
constexpr int null_script = 5;  // the factory returned null
constexpr int bad_input = 6;    // a scenario or panel file cannot be read or breaks the format
}  // namespace exit_codes

const char* const usage_text =
    "usage: vorn-host [options] MODULE SCENARIO...\n"
    "\n"
    "Loads the component MODULE, plays every SCENARIO with a new script of it\n"
    "through the real boundary, and checks what the component does.\n"
    "\n"
    "options:\n"
    "  --panels DIR  the panel directory handed to the factory\n"
    "                (default: the folder of each scenario)\n"
    "  -q, --quiet   print only failures, faults and results\n"
    "  -h, --help    print this help\n"
    "\n"
    "exit codes: 0 passed, 1 an expectation failed or a fault was found,\n"
    "2 usage, 3 module cannot be loaded, 4 no factory, 5 factory returned null,\n"
    "6 a scenario or panel file cannot be read or is malformed\n";

// The command line as main() takes it apart. The first positional argument becomes module and the
// rest become scenarios, in the order given, which is also the order they are played in.
// panels_given is kept apart from panels so that an empty directory given as "--panels=" still
// counts as given.
struct options {
    std::string module;
    std::vector<std::string> scenarios;
    std::string panels;
    bool panels_given = false;
    bool quiet = false;
};

int usage_error(const std::string& message) {
    std::cerr << "vorn-host: " << message << "\n\n" << usage_text;
    return exit_codes::usage;
}

// A bare file name has an empty parent path, which becomes ".": "a/b.txt" gives "a", "b.txt" gives
// ".".
std::string folder_of(const std::string& file) {
    std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : folder;
}

}  // namespace

// Runs in four stages, each of which can end the program with its own exit code: the arguments,
// the scenario files, the module, then one session per scenario. Only the last stage carries on
// after a failure, so the closing count is printed only when every scenario was read and the
// module loaded.
int main(int argc, char** argv) {
    options opt;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help wins over whatever follows it, but an error in an earlier argument has already
        // returned.
        if (arg == "-h" || arg == "--help") {
            std::cout << usage_text;
            return exit_codes::passed;
        } else if (arg == "-q" || arg == "--quiet") {
            opt.quiet = true;
        } else if (arg == "--panels" || arg.rfind("--panels=", 0) == 0) {
            if (arg == "--panels") {
                if (i + 1 >= argc) return usage_error("--panels needs a directory");
                // Takes the next argument whatever it looks like, even one that begins with "-",
                // and steps i past it so that it isn't read again as an option or a module.
                opt.panels = argv[++i];
            } else {
                opt.panels = arg.substr(std::strlen("--panels="));
            }
            opt.panels_given = true;
        } else if (arg == "--") {
            // Everything after "--" is positional, which lets a module or scenario name begin with
            // "-". The inner loop uses up i, so the outer loop ends too.
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The size test lets a lone "-" through as a positional argument.
            return usage_error("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) return usage_error("give a module and at least one scenario");
    opt.module = positional[0];
    opt.scenarios.assign(positional.begin() + 1, positional.end());

    // Every scenario is read before anything runs.
    std::vector<vorn_host::scenario> scenarios;
    // One unreadable scenario ends the run here with bad_input, before any code of the module has
    // been loaded.
    for (const std::string& file : opt.scenarios) {
        vorn_host::scenario_parse parsed = vorn_host::read_scenario(file);
        if (!parsed.ok) {
            std::cerr << "vorn-host: " << parsed.error << "\n";
            return exit_codes::bad_input;
        }
        scenarios.push_back(std::move(parsed.content));
    }

    // Declared outside the loop because every session uses its factory; it is destroyed only after
    // the last session is gone.
    vorn_host::module component;
    switch (component.load(opt.module)) {
    case vorn_host::module::cannot_load:
        std::cerr << "vorn-host: " << component.error() << "\n";
        return exit_codes::cannot_load;
    case vorn_host::module::no_factory:
        std::cerr << "vorn-host: " << component.error() << "\n";
        return exit_codes::no_factory;
    default: break;
    }

    vorn_host::transcript out(std::cout, opt.quiet);
    size_t passed = 0, failed = 0;
    int code = exit_codes::passed;
    for (const vorn_host::scenario& s : scenarios) {
        vorn_host::session_config config;
        config.module = std::filesystem::path(opt.module).filename().string();
        // Chosen anew for each scenario, so without --panels two scenarios in different folders
        // get different panel directories.
        config.panels = opt.panels_given ? opt.panels : folder_of(s.file);
        vorn_host::session_summary summary;
        {
            // The inner block ends the session before its outcome is judged and before the next
            // one starts; summary lives outside it to survive that.
            vorn_host::session run(component.factory(), config, out);
            summary = run.play(s);
        }
        if (summary.outcome == vorn_host::session_summary::passed) {
            ++passed;
            continue;
        }
        ++failed;
        int this_code = exit_codes::failed;
        if (summary.outcome == vorn_host::session_summary::null_script) {
            std::cerr << "vorn-host: " << summary.error << "\n";
            this_code = exit_codes::null_script;
        } else if (summary.outcome == vorn_host::session_summary::bad_input) {
            std::cerr << "vorn-host: " << summary.error << "\n";
            this_code = exit_codes::bad_input;
        }
        // The worst code wins, not the last: outcomes failed, null_script, failed give 1, then 5,
        // and stay at 5.
        code = std::max(code, this_code);
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return code;
}
