// State looks: how the live panel draws a control's state, from optional
// lines of the panel file:
//
//   state NAME colour COLOUR [label TEXT]
//
// NAME is a state (the value of a state-like property such as statesheet,
// quoted when it holds blanks); COLOUR is #rgb, #rrggbb or a colour name of
// letters; TEXT (the rest of the line, or quoted) is shown beside the state's
// name. Every other line of the file is the panel format's business and is
// passed over here; a malformed state line is reported with its file and line
// and left out. States without a line get the page's default look.
#pragma once

#include <string>
#include <vector>

namespace vorn_host::serve {

struct state_look {
    std::string state;
    std::string colour;
    std::string label;
};

struct panel_looks {
    std::vector<state_look> looks;     // in file order; a later line for a state replaces an earlier one
    std::vector<std::string> problems;  // "file:line: message"
};

// Reads the state lines of panel text; file names it in problems.
panel_looks parse_panel_looks(const std::string& file, const std::string& text);
// Reads them from a panel file (regular files of at most 1 MiB; otherwise
// one problem and no looks).
panel_looks read_panel_looks(const std::string& path);

// Whether text is a colour a state line may give.
bool is_look_colour(const std::string& text);

}  // namespace vorn_host::serve
