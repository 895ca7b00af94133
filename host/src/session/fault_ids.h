// The stable identifiers of verdicts and faults ("crash", "timeout",
// "reply-not-handed-back", "foreign-hand-back", ...): a word for each kind,
// the same in every report and every release, so that a CI system can group
// failures by kind whatever the texts around them. docs/reference.md lists
// them.
#pragma once

#include <string>

#include "session/events.h"

namespace vorn_host {

// The identifier of a fault, by its message as the session words it.
const char* fault_id(const std::string& message);

// The identifier a failed expectation is reported under.
constexpr const char* expectation_failed_id = "expectation-failed";

// The identifier of a verdict: its kind for an ending (crash, timeout,
// protocol-broken, not-started, null-script, bad-input), the first
// problem's for a failed scenario, empty for a pass.
std::string verdict_id(const session_summary& summary);

}  // namespace vorn_host
