// Scenarios: what the host does to a component, and what it expects back.
//
// A scenario is a text file read line by line; the language is described in
// docs/host.md. Parsing checks everything that can be checked without the
// component: the shape of each line, and that the script exists for every
// event (create and delete pair up). A scenario that never says create is
// given one before its first line that needs the script; one that does not
// end with delete is given one at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn_host {

enum class step_kind {
    // setup: the models and the host's answers
    instance,     // instance NAME DEVICE [SECOND]
    slot,         // slot DEVICE INDEX VALUE
    reply_rule,   // reply [once] PATTERN -> TEXT|null
    reply_clear,  // reply clear
    hold,         // hold: device reports wait
    // events: calls into the component
    create,   // create
    destroy,  // delete
    script,   // script TEXT|null            (kind 3)
    press,    // press CONTROL [MESSAGE|null] (kind 2)
    change,   // change DEVICE INDEX VALUE   (device side, kind 1 when registered)
    info,     // info DEVICE INDEX VALUE     (kind 1, straight)
    number,   // number N                    (kind 4)
    data,     // data TEXT|null              (kind 6)
    extra,    // extra TEXT|null             (kind 7)
    raw,      // raw KIND [null|word N|text TEXT]
    deliver,  // deliver: held reports go out, and holding ends
    // expectations
    expect_command,  // expect XX ...
    expect_none,     // expect none
    expect_result,   // expect result TEXT|null
    expect_control,  // expect control PANEL CONTROL CHECK...
    expect_panel,    // expect panel PANEL shown|absent
    expect_slot,     // expect slot DEVICE INDEX VALUE|null
    expect_diag,     // expect diag TEXT
    expect_no_diag,  // expect no diag
    // output
    show_panels,   // show [PANEL]
    show_devices,  // show devices
};

// Whether a step calls into the component (it opens a new window of sent
// commands and diagnostics for the expectations after it).
bool is_event(step_kind kind);
// Whether a step is setup that may come before the script is created.
bool is_setup(step_kind kind);

struct control_check {
    enum what { enabled, disabled, property } kind = property;
    std::string name;   // property name
    std::string value;  // property value
};

enum class raw_data { null, word, text };

struct step {
    step_kind kind = step_kind::create;
    int line = 0;        // 1-based line in the scenario file
    std::string source;  // the line as written (or what was implied)

    std::string text;     // the step's text argument
    bool null = false;    // the text argument was null
    bool given = true;    // press: a message was given
    std::string name;     // instance, control id, panel id, reply pattern
    std::string control;  // expect control: the control id
    int32_t a = 0;        // device, number, kind
    int32_t b = 0;        // index
    std::optional<int32_t> second;  // instance: second number
    bool once = false;    // reply once
    bool shown = true;    // expect panel: shown or absent
    raw_data raw = raw_data::null;
    std::vector<control_check> checks;
};

struct scenario {
    std::string file;  // as named on the command line
    std::vector<step> steps;
};

struct scenario_parse {
    bool ok = false;
    scenario content;
    std::string error;  // "file:line: message"
};

// One line of the language, for front ends that make or read steps one at a
// time (generated runs, the prompt). Sets out for a step, error for a line
// that is not one; a blank line or a comment is neither. Implied create and
// delete are the caller's business.
enum class line_result { step, blank, error };
line_result parse_scenario_line(const std::string& text, int line, step& out, std::string& error);

// Reads and parses a scenario file.
scenario_parse read_scenario(const std::string& path);
// Parses scenario text; file names it in errors.
scenario_parse parse_scenario(const std::string& file, const std::string& text);

}  // namespace vorn_host
