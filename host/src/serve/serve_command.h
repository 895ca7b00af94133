// vorn-host serve: the live panel in a browser.
//
//   vorn-host serve [--listen ADDR:PORT] [--panels DIR] [options] MODULE
//
// Checks the module file, starts a session of it in a child process, serves
// the page (by default on 127.0.0.1:8765) and prints its address; ends on
// Ctrl-C or SIGTERM, deleting the script, with a closing line. Exit codes are
// in serve_usage and docs/reference.md.
#pragma once

namespace vorn_host::serve {

// argv[0] is "serve"; returns the exit code.
int run_serve(int argc, const char* const* argv);

extern const char* const serve_usage;

}  // namespace vorn_host::serve
