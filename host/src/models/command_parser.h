// Parsing of the host command texts a component sends (kind 0).
//
// A command is two capital letters, then its arguments after one blank: text
// arguments in single quotes, integers in signed decimal, all separated by one
// blank. Quotes inside a text argument are not escaped, so the split is
// forgiving, the way a host that knows each command's shape reads it:
//
//   - the quoted arguments are the text between the first and the last quote
//     of the argument list, cut at every "' '" (quote, blank, quote);
//   - when that gives more pieces than the command has arguments, the
//     command's free-text argument takes the surplus pieces, joined again by
//     "' '": TP's property=value, PS's file, TG's property, CE's and CD's
//     control, XI's pattern; SD's instance is the whole list;
//   - IW's value is read from both ends: the device before it, the index and
//     the flag after its last quote, so a value may hold quotes and blanks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn_protocol.h"

namespace vorn_host {

struct host_command {
    vorn_command code = vorn_command_count;  // vorn_command_count until parsed
    std::string name;                // its two letters: "PS", "TG", ...
    std::vector<std::string> texts;  // quoted arguments, in order
    std::vector<int32_t> numbers;    // integer arguments, in order
    bool add = false;                // IR: 'ADD' given
};

struct command_parse {
    bool ok = false;
    host_command command;
    std::string error;  // why the text is not a valid command, when !ok
};

// Texts: PS [id, file, params?], CE/CD [panel, control], TP [property=value,
// panel, control], TG [panel, control, property], SD [instance],
// XI [panel, pattern], IW [value]. Numbers: IW [device, index, flag],
// IR/IP [device, first, last]. AS has none.
command_parse parse_host_command(const std::string& text);

}  // namespace vorn_host
