// cli/: vorn-host's command line, its main and the prompt.
//
// vorn-host's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_host {

struct options {
    std::string module;
    std::vector<std::string> inputs;  // scenario files and folders, as given
    std::string panels;
    bool panels_given = false;
    bool quiet = false;
    bool in_process = false;
    double timeout = 10;         // seconds a call into the component may take; 0: no limit
    double load_timeout = 120;   // seconds the start (relay, wine, loading the module) may take; 0: no limit
    double scenario_timeout = 600;  // seconds of wall-clock time one scenario (or the random run) may take; 0: no limit
    bool random = false;
    uint64_t random_events = 0;  // --random N
    bool seed_given = false;
    uint64_t seed = 0;
    std::vector<std::string> commands;  // --commands: the component's script command names
    std::string save_failure;
    bool shrink = true;          // --no-shrink: false
    double shrink_time = 30;     // --shrink-time: seconds the reduction of a failed random run may take
    std::string promise = "auto";  // a registered check's name, "none", or "auto": the module's facts choose
    std::string json;
    std::string junit;
    bool info = false;
    bool help = false;
    bool version = false;
    bool list = false;                 // --list: name the scenarios, play nothing
    std::vector<std::string> only;     // --only PATTERN: scenarios whose file name matches one
    bool strict = false;               // --strict: warnings fail the run (exit code 9)
    double progress_every = 0.5;       // --progress-every: seconds between redraws of the progress line
};

struct options_parse {
    bool ok = false;
    options content;
    std::string error;  // for a usage message
};

options_parse parse_options(int argc, const char* const* argv);

extern const char* const usage_text;

}  // namespace vorn_host
