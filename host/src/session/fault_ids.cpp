#include "session/fault_ids.h"

#include "session/events.h"

namespace vorn_host {

const char* id_name(fault_id id) {
    switch (id) {
    case fault_id::crash: return "crash";
    case fault_id::protocol_broken: return "protocol-broken";
    case fault_id::timeout: return "timeout";
    case fault_id::not_started: return "not-started";
    case fault_id::null_script: return "null-script";
    case fault_id::bad_input: return "bad-input";
    case fault_id::expectation_failed: return "expectation-failed";
    case fault_id::reply_not_handed_back: return "reply-not-handed-back";
    case fault_id::reply_held_past_event: return "reply-held-past-event";
    case fault_id::double_hand_back: return "double-hand-back";
    case fault_id::hand_back_not_returnable: return "hand-back-not-returnable";
    case fault_id::foreign_hand_back: return "foreign-hand-back";
    case fault_id::pointer_returned: return "pointer-returned";
    case fault_id::host_buffer_returned: return "host-buffer-returned";
    case fault_id::release_not_null: return "release-not-null";
    case fault_id::deleted_without_as: return "deleted-without-as";
    case fault_id::early_as: return "early-as";
    case fault_id::report_storm: return "report-storm";
    case fault_id::call_outside_call: return "call-outside-call";
    case fault_id::call_from_other_thread: return "call-from-other-thread";
    case fault_id::call_after_as: return "call-after-as";
    case fault_id::unknown_host_call: return "unknown-host-call";
    case fault_id::null_command: return "null-command";
    case fault_id::command_too_long: return "command-too-long";
    case fault_id::malformed_command: return "malformed-command";
    case fault_id::broken_promise: return "broken-promise";
    case fault_id::host_error: return "host-error";
    case fault_id::other: return "fault";
    }
    return "fault";
}

std::optional<fault_id> verdict_fault(const session_summary& summary) {
    switch (summary.outcome) {
    case session_summary::passed: return std::nullopt;
    case session_summary::failed:
        if (summary.problem_ids.empty()) return std::nullopt;
        return summary.problem_ids.front();
    case session_summary::null_script: return fault_id::null_script;
    case session_summary::bad_input: return fault_id::bad_input;
    case session_summary::crashed: return summary.protocol_broken ? fault_id::protocol_broken : fault_id::crash;
    case session_summary::timed_out: return fault_id::timeout;
    case session_summary::not_started: return fault_id::not_started;
    }
    return std::nullopt;
}

std::string verdict_id(const session_summary& summary) {
    const std::optional<fault_id> kind = verdict_fault(summary);
    if (kind) return id_name(*kind);
    return summary.outcome == session_summary::passed ? std::string() : std::string("failed");
}

}  // namespace vorn_host
