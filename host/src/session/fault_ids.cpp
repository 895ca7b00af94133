/*
 * Maps the wording of faults and the outcome of sessions to fixed identifiers. fault_id compares a
 * message with a table of beginnings and endings, and the first row that fits wins. verdict_id
 * works from a finished summary instead, and for a failed session passes on the first identifier
 * already kept there. The table depends on the exact message texts, so a reworded message needs
 * its row changed too.
 */
#include "session/fault_ids.h"

namespace vorn_host {

namespace {

bool starts(const std::string& text, const char* prefix) { return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

bool ends(const std::string& text, const char* suffix) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix. An empty suffix fits every text.
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Each fault's words: what it begins with and what it ends with (the texts
// the component chose sit between them, so neither can be forged by one).
struct fault_words {
    const char* id;
    const char* begins;
    const char* ends;
};

// Several rows share a beginning and are told apart by their ending. A message "returned X for
// kind 5; a release returns null" begins like the pointer-returned row but ends differently, so it
// goes on to release-not-null. An empty ending leaves the beginning to decide alone.
const fault_words faults[] = {
    {"reply-held-past-event", "reply ", " was not handed back by the end of its event"},
    {"reply-not-handed-back", "reply ", " was never handed back"},
    {"double-hand-back", "handed back ", " a second time"},
    {"hand-back-not-returnable", "handed back ", " is never handed back"},
    {"foreign-hand-back", "handed back ", ", a pointer the host never gave out"},
    {"pointer-returned", "returned ", "; only kind 3 may return a buffer"},
    {"host-buffer-returned", "returned for kind 3 a buffer the host owns", ""},
    {"release-not-null", "returned ", " for kind 5; a release returns null"},
    {"deleted-without-as", "the script was deleted without sending AS", ""},
    {"early-as", "sent AS while the script is not being deleted", ""},
    {"report-storm", "more than ", " device reports for one event: the component and the device keep answering each other"},
    {"call-outside-call", "the component called the host (kind ", ") outside a call from the host"},
    {"call-from-other-thread", "a host call from another thread (kind ", "; only the thread the host called may call it back (answered null)"},
    {"call-after-as", "the component called the host (", ") after sending AS"},
    {"unknown-host-call", "the component called the host with kind ", "; a component sends only kind 0 (commands) and kind 5 (hand-backs)"},
    {"null-command", "sent a null command text", ""},
    {"command-too-long", "sent a command text longer than ", ""},
    {"malformed-command", "malformed command ", ""},
    {"broken-promise", "the lock's promise: ", ""},
    {"host-error", "vorn-host made a line that is not one of the language: ", ""},
};

}  // namespace

const char* fault_id(const std::string& message) {
    for (const fault_words& f : faults) {
        if (starts(message, f.begins) && ends(message, f.ends)) return f.id;
    }
    // A message that fits no row still gets a usable identifier.
    return "fault";
}

std::string verdict_id(const session_summary& summary) {
    switch (summary.outcome) {
    case session_summary::passed: return std::string();
    case session_summary::failed: return summary.problem_ids.empty() ? std::string("failed") : summary.problem_ids.front();
    case session_summary::null_script: return "null-script";
    case session_summary::bad_input: return "bad-input";
    case session_summary::crashed:
        // A broken relay protocol shares the crashed outcome, so only the error's wording
        // separates the two.
        return summary.error.find("broke the relay protocol") != std::string::npos ? "protocol-broken" : "crash";
    case session_summary::timed_out: return "timeout";
    case session_summary::not_started: return "not-started";
    }
    return "failed";
}

}  // namespace vorn_host
