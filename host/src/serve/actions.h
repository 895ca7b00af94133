// What a user of the live panel can do, as one typed action, and the
// scenario line that does it (the line is what vorn-host plays, and what a
// saved scenario holds).
//
// Actions come from the page as JSON objects, e.g. {"do":"press","control":"1"}
// or {"do":"script","text":"index=5"}; every field is checked and bounded
// before anything is played.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn_host::serve {

struct action {
    enum kind_t {
        press,     // kind 2: control, with message (or the control's own when not given)
        script,    // kind 3: a script command text (or null)
        change,    // the device changes a slot (reported when registered)
        number,    // kind 4
        data,      // kind 6: a text (or null)
        instance,  // setup: SD 'name' answers device [second]
        destroy,   // delete the script
        create,    // create it again
        line,      // any other setup or event line of the scenario language
        restart,   // a new session (a new child process and script)
        assert_state,  // expect lines for what the page shows now (the server writes them)
        open_scenario,  // a scenario to step through (text, name): a new session first
        step_scenario,  // its next step
        run_scenario,   // its steps to the end, a failing expectation or a breakpoint (lines)
    } kind = press;
    std::string control;  // press
    std::string text;     // press: the message; script, data: the text; change: the value; line: the line
    bool null = false;    // the text is the null pointer (press, script, data)
    bool given = false;   // press: a message was given
    std::string name;     // instance
    int32_t device = 0;   // change, instance
    int32_t index = 0;    // change
    int32_t value = 0;    // number
    std::optional<int32_t> second;  // instance
    std::vector<int32_t> lines;     // run_scenario: the breakpoints' line numbers
};

// The longest scenario the page may open (bytes; the body's limit bounds it too).
constexpr size_t opened_scenario_limit = 60 * 1024;

// The longest text an action may carry (bytes).
constexpr size_t action_text_limit = 16 * 1024;

// Reads an action from the page's JSON object. False with a message naming
// the field when the object is not one.
bool action_from_json(const nlohmann::json& object, action& out, std::string& error);

// The scenario line that plays the action (restart and assert_state have
// none: empty). A line
// action is checked to be one setup or event line of the language (no
// expectations, no show lines); error says why it is not.
bool scenario_line(const action& a, std::string& line, std::string& error);

// Text arguments as the scenario language reads them: as written, or in
// double quotes with escapes when written plainly they would read otherwise
// (empty, blanks at an end, a leading quote, control bytes, the word null).
std::string text_argument(const std::string& text, bool null);
// A word (an id, an instance name): quoted when empty or holding blanks or
// quotes.
std::string word_argument(const std::string& word);

}  // namespace vorn_host::serve
