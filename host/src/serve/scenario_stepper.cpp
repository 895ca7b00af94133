/*
 * Turns a parsed scenario into a list of lines marked play, expect or skip, and moves a cursor
 * through them as the page steps or runs. A step hands one play line to the caller's callback,
 * keeps the commands found in the events it returns, and then checks the expect lines that follow
 * against those commands and one snapshot. Outcomes are written back into the lines, which state()
 * reports as JSON. open() must succeed before stepping does anything. The class takes no lock, so
 * the caller has to serialize calls.
 */
#include "serve/scenario_stepper.h"

#include <algorithm>

#include "util/text_util.h"

namespace vorn_host::serve {

namespace {

using json = nlohmann::ordered_json;

bool is_expectation(step_kind k) {
    switch (k) {
    case step_kind::expect_command:
    case step_kind::expect_none:
    case step_kind::expect_result:
    case step_kind::expect_control:
    case step_kind::expect_panel:
    case step_kind::expect_slot:
    case step_kind::expect_diag:
    case step_kind::expect_no_diag: return true;
    default: return false;
    }
}

// A missing member or one that is not a string gives an empty string instead of a JSON exception.
std::string text_of(const json& o, const char* name) {
    auto it = o.find(name);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps the order of the events, because expect_command matches the commands by position; other
// events are dropped.
std::vector<std::string> commands_of(const std::vector<event>& events) {
    std::vector<std::string> out;
    for (const event& e : events) {
        if (const auto* c = std::get_if<ev::command_sent>(&e)) out.push_back(c->text);
    }
    return out;
}

// Returns the first match as a pointer into list, so list must outlive the result. Null when
// nothing matches or list is no array.
const json* find_by(const json& list, const char* key, const std::string& value) {
    if (!list.is_array()) return nullptr;
    for (const json& e : list) {
        if (e.is_object() && text_of(e, key) == value) return &e;
    }
    return nullptr;
}

}  // namespace

bool scenario_stepper::open(const std::string& name, const std::string& text, const std::vector<event>& created,
                            const std::string& panels, std::string& error) {
    // The scenario before is dropped first, so text that fails to parse leaves nothing open.
    close();
    const scenario_parse read = parse_scenario(name, text);
    if (!read.ok) {
        error = read.error;
        // The message carries read.error and at most four more, from indexes 1 to 4.
        for (size_t i = 1; i < read.errors.size() && i < 5; ++i) error += "; " + read.errors[i];
        return false;
    }
    name_ = name;
    panels_ = panels;
    bool first_create = true;
    for (const vorn_host::step& s : read.content.steps) {
        line_state l;
        l.s = s;
        if (is_expectation(s.kind)) l.kind = "expect";
        else if (s.kind == step_kind::create && first_create) {
            // The session's start created the script: its reports are this step's.
            l.kind = "skip";
            l.status = "played";
            l.detail = "the session's start";
        } else if (s.kind == step_kind::destroy && s.source == "delete (at the end)") {
            l.kind = "skip";
            l.detail = "the script is deleted when the session ends";
        } else if (is_event(s.kind) || is_setup(s.kind)) {
            l.kind = "play";
        } else {
            l.kind = "skip";
            l.detail = "not played in the page";
        }
        // Any create clears this, so only the first one stands for the session's start; a later
        // create goes through the event and setup test like other lines.
        if (s.kind == step_kind::create) first_create = false;
        steps_.push_back(l);
    }
    // The start was not played by step(), so its commands come from the caller; expectations
    // before the first play line are matched against them.
    sent_ = commands_of(created);
    next_command_ = 0;
    // The expectations of the start come first.
    while (at_ < steps_.size() && steps_[at_].kind == "skip") ++at_;
    return true;
}

void scenario_stepper::close() {
    steps_.clear();
    name_.clear();
    at_ = 0;
    sent_.clear();
    next_command_ = 0;
    failed_ = false;
}

// Judges one expectation and records the outcome in its line. failed_ is only ever set here, so a
// later expectation that holds does not hide an earlier failure of the same step.
void scenario_stepper::check(line_state& l, const json& shown) {
    const vorn_host::step& s = l.s;
    bool held = false;
    std::string detail;
    switch (s.kind) {
    case step_kind::expect_command: {
        const std::string want = replace_all(s.get<step_args::text>().value.value_or(""), "${panels}", panels_);
        if (next_command_ >= sent_.size()) {
            detail = "expected " + vorn_host::quoted(want) + ", the component sent nothing more";
        } else {
            held = sent_[next_command_] == want;
            if (!held) detail = "expected " + vorn_host::quoted(want) + ", the component sent " + vorn_host::quoted(sent_[next_command_]);
            // A command is used up even when it differs, which keeps later expectations aligned:
            // with a and b sent, expecting x then b fails the first and holds the second.
            ++next_command_;
        }
        break;
    }
    case step_kind::expect_none:
        held = next_command_ >= sent_.size();
        if (!held) detail = "the component also sent " + vorn_host::quoted(sent_[next_command_]);
        // Moves past whatever is left, so extra commands are reported by this line and not again
        // by the next expect_none.
        next_command_ = sent_.size();
        break;
    case step_kind::expect_panel: {
        const auto& a = s.get<step_args::panel>();
        const json panels = shown.value("panels", json::array());
        const bool is_shown = find_by(panels, "id", a.id) != nullptr;
        held = is_shown == a.shown;
        if (!held) detail = "panel " + vorn_host::quoted(a.id) + (is_shown ? " is shown" : " is not shown");
        break;
    }
    case step_kind::expect_control: {
        const auto& a = s.get<step_args::control>();
        // value() returns a copy, and find_by points into what it is given. The copies of panels
        // and controls therefore need names that live until the end of the case.
        const json panels = shown.value("panels", json::array());
        const json* panel = find_by(panels, "id", a.panel);
        const json controls = panel ? panel->value("controls", json::array()) : json::array();
        const json* control = find_by(controls, "id", a.id);
        if (!control) {
            detail = panel ? "panel " + vorn_host::quoted(a.panel) + " has no control " + vorn_host::quoted(a.id)
                           : "panel " + vorn_host::quoted(a.panel) + " is not shown";
            break;
        }
        held = true;
        // All checks are evaluated even after one fails, so detail lists each mismatch, joined by
        // semicolons.
        for (const control_check& c : a.checks) {
            std::string got;
            bool ok = false;
            if (c.kind == control_check::enabled || c.kind == control_check::disabled) {
                const bool enabled = control->value("enabled", false);
                ok = enabled == (c.kind == control_check::enabled);
                got = enabled ? "enabled" : "disabled";
            } else {
                const json properties = control->value("properties", json::array());
                const json* p = find_by(properties, "name", c.name);
                got = p ? c.name + "=" + text_of(*p, "value") : "no " + c.name;
                ok = p && text_of(*p, "value") == c.value;
            }
            if (!ok) {
                held = false;
                detail += (detail.empty() ? "" : "; ") + std::string("expected ") +
                          (c.kind == control_check::enabled    ? "enabled"
                           : c.kind == control_check::disabled ? "disabled"
                                                               : vorn_host::quoted(c.name + "=" + c.value)) +
                          ", it shows " + vorn_host::quoted(got);
            }
        }
        break;
    }
    case step_kind::expect_slot: {
        const auto& a = s.get<step_args::slot>();
        const json slots = shown.value("devices", json::object()).value("slots", json::array());
        const json* found = nullptr;
        for (const json& slot : slots) {
            if (slot.is_object() && slot.value("device", 0) == a.device && slot.value("index", 0) == a.index) found = &slot;
        }
        const bool has = found && found->contains("value") && found->at("value").is_string();
        const std::string value = has ? found->at("value").get<std::string>() : std::string();
        // Without an expected value the line asks for an empty slot: it holds when the slot is
        // missing, or its value is absent or not a string.
        held = a.value ? has && value == *a.value : !has;
        if (!held) detail = "slot " + std::to_string(a.device) + "." + std::to_string(a.index) + " holds " +
                            (has ? vorn_host::quoted(value) : std::string("no value"));
        break;
    }
    // Kinds without a case above return before the outcome is set, so they neither hold nor fail
    // and cannot stop a run.
    default:
        l.status = "not checked";
        l.detail = "checked when vorn-host plays the file";
        return;
    }
    l.status = held ? "held" : "failed";
    l.detail = detail;
    if (!held) failed_ = true;
}

// Consumes lines up to the next play line or the end, going on after a failure. The snapshot is
// taken once, at the first expectation, so the whole group is judged against the same state, and a
// group without expectations takes none.
void scenario_stepper::check_expectations(const snapshot_fn& snapshot) {
    json shown;
    bool read = false;
    while (at_ < steps_.size() && steps_[at_].kind != "play") {
        line_state& l = steps_[at_++];
        if (l.kind != "expect") continue;
        if (!read) {
            shown = snapshot();
            read = true;
        }
        check(l, shown);
    }
}

bool scenario_stepper::step(const play_fn& play, const snapshot_fn& snapshot) {
    // failed_ describes the latest step only, so stepping can go on after a failed expectation.
    failed_ = false;
    // Expectations left before a line (those of the start).
    if (at_ < steps_.size() && steps_[at_].kind != "play") {
        check_expectations(snapshot);
        return true;
    }
    if (at_ >= steps_.size()) return false;
    line_state& l = steps_[at_];
    std::vector<event> events;
    std::string error;
    // A refused line leaves at_ where it is, so the next step tries the same line again.
    if (!play(l.s.source, events, error)) {
        l.status = "refused";
        l.detail = error;
        failed_ = true;
        return false;
    }
    l.status = "played";
    ++at_;
    // Replaces the commands of the step before. Those no expectation looked at are dropped without
    // a failure; only expect_none objects to leftovers.
    sent_ = commands_of(events);
    next_command_ = 0;
    check_expectations(snapshot);
    return true;
}

void scenario_stepper::run(const play_fn& play, const snapshot_fn& snapshot, const std::vector<int>& breakpoints) {
    bool first = true;
    while (at_ < steps_.size()) {
        // The first line is exempt, so a run can leave the breakpoint it stopped at: with
        // breakpoints 5 and 9 on play lines and the cursor on 5, it plays 5 and stops before 9.
        if (!first && std::find(breakpoints.begin(), breakpoints.end(), steps_[at_].s.line) != breakpoints.end()) return;
        first = false;
        // Each step that returns true has moved at_ forward, so the loop ends.
        if (!step(play, snapshot) || failed_) return;
    }
}

json scenario_stepper::state() const {
    json lines = json::array();
    for (const line_state& l : steps_) {
        lines.push_back(json{{"line", l.s.line}, {"text", l.s.source}, {"kind", l.kind}, {"status", l.status},
                             {"detail", l.detail}});
    }
    return json{{"name", name_},
                {"at", at_ < steps_.size() ? steps_[at_].s.line : 0},
                {"failed", failed_},
                {"lines", lines}};
}

}  // namespace vorn_host::serve
