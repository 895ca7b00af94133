// scenario/: the scenario language: steps, typed by kind, read from files and single lines.
//
// Scenarios: what the host does to a component, and what it expects back.
//
// A scenario is a text file read line by line; the language is described in
// docs/guide.md (Scenarios). Parsing checks everything that can be checked without the
// component: the shape of each line, and that the script exists for every
// event (create and delete pair up). A scenario that never says create is
// given one before its first line that needs the script; one that does not
// end with delete is given one at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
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

// What each kind of step carries. A text that may be null is an optional:
// no value is the null pointer.
namespace step_args {

struct none {};  // create, delete, hold, deliver, reply clear, expect none, expect no diag, show devices
struct instance {  // instance NAME DEVICE [SECOND]
    std::string name;
    int32_t device = 0;
    std::optional<int32_t> second;
};
struct slot {  // slot, change, info: DEVICE INDEX VALUE; expect slot DEVICE INDEX VALUE|null
    int32_t device = 0;
    int32_t index = 0;
    std::optional<std::string> value;
};
struct reply {  // reply [once] PATTERN -> TEXT|null
    std::string pattern;
    std::optional<std::string> text;
    bool once = false;
};
struct text {  // script, data, extra, expect result: TEXT|null; expect COMMAND, expect diag TEXT
    std::optional<std::string> value;
};
struct press {  // press CONTROL [MESSAGE|null]
    std::string control;
    bool given = false;                  // a message was given (else the control's own, or "")
    std::optional<std::string> message;  // when given
};
struct number {  // number N
    int32_t value = 0;
};
struct raw {  // raw KIND [null|word N|text TEXT]
    int32_t kind = 0;
    raw_data data = raw_data::null;
    int32_t word = 0;   // data word
    std::string text;   // data text
};
struct panel {  // expect panel PANEL shown|absent; show [PANEL] (no id: every panel)
    std::string id;
    bool shown = true;
};
struct control {  // expect control PANEL CONTROL CHECK...
    std::string panel;
    std::string id;
    std::vector<control_check> checks;
};

}  // namespace step_args

struct step {
    step_kind kind = step_kind::create;
    int line = 0;        // 1-based line in the scenario file
    std::string source;  // the line as written (or what was implied)
    std::variant<step_args::none, step_args::instance, step_args::slot, step_args::reply, step_args::text,
                 step_args::press, step_args::number, step_args::raw, step_args::panel, step_args::control>
        args;

    // The arguments of this step's kind (the parser sets the two together).
    template <class T>
    const T& get() const {
        return std::get<T>(args);
    }
};

struct scenario {
    std::string file;  // as named on the command line
    std::vector<step> steps;
};

struct scenario_parse {
    bool ok = false;
    scenario content;
    std::string error;                // the first error: "file:line: message"
    std::vector<std::string> errors;  // every error, in line order (at most max_scenario_errors)
    size_t more_errors = 0;           // errors found beyond those
};

// The most errors of one scenario file listed.
constexpr size_t max_scenario_errors = 100;

// One line of the language, for front ends that make or read steps one at a
// time (generated runs, the prompt). Sets out for a step, error for a line
// that is not one; a blank line or a comment is neither. Implied create and
// delete are the caller's business.
enum class line_result { step, blank, error };
line_result parse_scenario_line(const std::string& text, int line, step& out, std::string& error);

// Reads and parses a scenario file (at most scenario_file_limit bytes,
// util/file_read.h); "-" reads standard input (as much), named "-" in errors.
scenario_parse read_scenario(const std::string& path);
constexpr size_t max_scenario_input = 64u << 20;  // scenario_file_limit
// Parses scenario text; file names it in errors. A UTF-8 byte-order mark
// at its start is skipped. Every line is parsed, so that every error is
// found; the steps are complete only when ok.
scenario_parse parse_scenario(const std::string& file, const std::string& text);

}  // namespace vorn_host
