// Reading a command line's options: "--name VALUE" and "--name=VALUE" alike,
// for vorn-host's runs and for vorn-host serve.
#pragma once

#include <string>

namespace vorn_host {

// Whether arg is the option name, alone or as "name=VALUE".
bool names_option(const std::string& arg, const char* name);

// The value of option name in argv[i] (arg): after "=" in the same word, or
// the next word, in which case i moves past it. False when arg is not the
// option, or the option is last with no value. argv: borrowed for the call.
bool take_option_value(const std::string& arg, const char* name, int& i, int argc, const char* const* argv,
                       std::string& value);

// A number of seconds for a time limit: digits with an optional fraction
// ("10", "0.5"), 0 or more and under a billion. False for anything else.
bool parse_seconds(const std::string& text, double& out);

}  // namespace vorn_host
