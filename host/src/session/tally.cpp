/*
 * Sums up event streams at two levels: tally turns one scenario's events into counts and a bounded
 * problem list, and run_tally turns ended scenarios into run totals and an exit code. A fault's
 * maker asks admit_fault() first and sends the event only on true, or the fault would be counted
 * twice.
 */
#include "session/tally.h"

#include <algorithm>

#include "session/fault_ids.h"

namespace vorn_host {

const char* verdict_name(session_summary::outcome_kind outcome) {
    switch (outcome) {
    case session_summary::passed: return "passed";
    case session_summary::failed: return "failed";
    case session_summary::null_script:
    case session_summary::bad_input: return "stopped";
    case session_summary::crashed: return "crashed";
    case session_summary::timed_out: return "timed out";
    case session_summary::not_started: return "could not start";
    }
    return "failed";
}

void tally::on(const event& e) {
    if (const auto* b = std::get_if<ev::began>(&e)) {
        // Assigned in place, so the session's reference to this summary stays valid.
        summary = session_summary();
        summary.file = b->file;
    } else if (const auto* f = std::get_if<ev::fault>(&e)) {
        ++summary.faults;
        keep(f->where + ": " + f->message, f->id.empty() ? fault_id(f->message) : f->id);
    } else if (const auto* x = std::get_if<ev::expectation>(&e)) {
        ++summary.expectations;
        if (!x->held) {
            ++summary.failed_expectations;
            keep(x->where + ": " + x->detail, expectation_failed_id);
        }
    }
}

bool tally::admit_fault() {
    // With 1000 faults counted, the next makes faults 1001 and bypasses keep(), hence the
    // problems_not_kept increment below.
    if (summary.faults < reported_faults) return true;
    ++summary.faults;
    ++summary.faults_not_reported;
    ++summary.problems_not_kept;
    return false;
}

void tally::keep(std::string problem, std::string id) {
    // Faults and failed expectations share this limit; both lists grow together, so equal indexes
    // belong together.
    if (summary.problems.size() < kept_problems) {
        summary.problems.push_back(std::move(problem));
        summary.problem_ids.push_back(std::move(id));
    } else {
        ++summary.problems_not_kept;
    }
}

void run_tally::on(const event& e) {
    const auto* end = std::get_if<ev::ended>(&e);
    if (!end) return;
    if (end->summary.outcome == session_summary::passed) {
        ++totals_.passed;
        return;
    }
    ++totals_.failed;
    // A later code 2 does not lower an earlier 3.
    totals_.exit_code = std::max(totals_.exit_code, code_of_(end->summary.outcome));
}

}  // namespace vorn_host
