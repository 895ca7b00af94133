// The panel model: the panels a script has shown and their controls.
//
// A panel file (".vorn_ui") is a small text format, read line by line:
//
//   # a comment (whole lines only); blank lines are ignored
//   title Router lock button          optional, once, before the controls
//   control 1                         a control, enabled unless "disabled"
//     statesheet=enum_unknown         its properties, indented, in order:
//     caption=Destination lock        name before the first "=", value after
//   control alm_1 disabled
//     value=0
//   state dest_locked colour #c33 label Locked   optional looks, anywhere at the top level
//
// Ids and the title may be double-quoted (to hold blanks). A property value
// is the rest of its line (trailing blanks dropped). The property "message"
// is the control's message: the host sends it with a press of the control
// when the scenario names no message.
//
// A state line gives the live panel a look for one state (a value of a
// state-like property such as statesheet): COLOUR is #rgb, #rrggbb or a
// colour name of letters; TEXT (the rest of the line, or one quoted word) is
// shown as the state's label. NAME may be quoted. A later line for the same
// state replaces an earlier one. The host itself gives looks no meaning.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn_host {

struct control {
    std::string id;
    bool enabled = true;
    std::vector<std::pair<std::string, std::string>> properties;  // in order

    // The property's value, or null when the control has no such property.
    const std::string* property(const std::string& name) const;
    // Sets a property, appending it when new.
    void set(const std::string& name, const std::string& value);
};

struct state_look {
    std::string state;
    std::string colour;
    std::string label;  // empty: none given
};

// Whether text is a colour a state line may give.
bool is_look_colour(const std::string& text);

struct panel {
    std::string id;      // the id the script showed it under
    std::string file;    // the file it was read from
    std::string params;  // PS's third argument
    std::string title;
    std::vector<control> controls;  // in file order
    std::vector<state_look> looks;  // in file order, one for each state

    control* find(const std::string& id);
    const control* find(const std::string& id) const;
};

struct panel_read {
    enum status { ok, missing, malformed } result = missing;
    panel content;      // when ok (id, params not set)
    std::string error;  // "file:line: message" when malformed, the reason when missing
};

// Reads a panel file. A file that does not exist, is no regular file (a FIFO
// put under its name is not waited on) or cannot be read is "missing"; one
// above panel_file_limit (util/file_read.h: 16 MiB, refused by its size) or
// that breaks the format is "malformed".
panel_read read_panel_file(const std::string& path);
// Parses panel text; file names it in errors.
panel_read parse_panel_text(const std::string& file, const std::string& text);

class panel_model {
public:
    // Shows a panel under its id, replacing one shown earlier under that id.
    void show(panel p);
    panel* find(const std::string& id);
    const panel* find(const std::string& id) const;
    const std::vector<panel>& panels() const { return panels_; }
    void clear() { panels_.clear(); }

private:
    std::vector<panel> panels_;  // in the order first shown
};

}  // namespace vorn_host
