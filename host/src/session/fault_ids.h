// The stable identifiers of verdicts and faults ("crash", "timeout",
// "reply-not-handed-back", "foreign-hand-back", ...): a word for each kind,
// the same in every report and every release, so that a CI system can group
// failures by kind whatever the texts around them. The code that raises a
// fault names its kind; the reports spell it. docs/reference.md lists them.
#pragma once

#include <optional>
#include <string>

namespace vorn_host {

struct session_summary;

enum class fault_id {
    // Verdicts of a scenario that ended early.
    crash,
    protocol_broken,
    timeout,
    not_started,
    null_script,
    bad_input,
    // Problems of a failed scenario.
    expectation_failed,
    reply_not_handed_back,
    reply_held_past_event,
    double_hand_back,
    hand_back_not_returnable,
    foreign_hand_back,
    pointer_returned,
    host_buffer_returned,
    release_not_null,
    deleted_without_as,
    early_as,
    report_storm,
    call_outside_call,
    call_from_other_thread,
    call_after_as,
    unknown_host_call,
    null_command,
    command_too_long,
    malformed_command,
    broken_promise,
    host_error,
    other,  // any other fault
};

// The identifier's word: fault_id::reply_not_handed_back is
// "reply-not-handed-back".
const char* id_name(fault_id id);

// The kind of a verdict: its ending's (crash, timeout, protocol-broken,
// not-started, null-script, bad-input), the first problem's for a failed
// scenario; none for a pass or a failed scenario without problems.
std::optional<fault_id> verdict_fault(const session_summary& summary);

// The identifier of a verdict: its kind for an ending (crash, timeout,
// protocol-broken, not-started, null-script, bad-input), the first
// problem's for a failed scenario, empty for a pass ("failed" for a failed
// scenario without problems).
std::string verdict_id(const session_summary& summary);

}  // namespace vorn_host
