// vorn-host: the panel host emulator's command line.
//
//   vorn-host [options] MODULE [SCENARIO|FOLDER...]
//   vorn-host serve [options] MODULE
//
// Checks the module file (its exports, its version facts), loads it, plays
// each SCENARIO with a new script of it, each in a child process of its own
// unless --in-process, then a random run when asked (--random N), prints the
// transcript and closes with "N passed, N failed" (scenarios, the random run
// counting as one). With no scenario and a terminal on standard input, a
// prompt takes scenario lines. Exit codes are listed in session/exit_codes.h,
// in the usage text and in docs/reference.md.
//
// main() only dispatches: serve (serve/serve_command.h), --help, --version,
// and a run (cli/command_run.h).
#include <iostream>
#include <string>

#include "cli/command_run.h"
#include "cli/options.h"
#include "cli/this_system.h"
#include "session/exit_codes.h"
#if defined(VORN_HOST_SERVE)
#include "serve/serve_command.h"
#endif

#if !defined(VORN_HOST_VERSION)
#define VORN_HOST_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace vorn_host;
    if (argc > 1 && std::string(argv[1]) == "serve") {
#if defined(VORN_HOST_SERVE)
        return serve::run_serve(argc - 1, argv + 1);
#else
        return usage_error(this_system::no_serve());
#endif
    }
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
    return run_command_line(o, argv[0]);
}
