/*
 * Shortens a failing list of scenario lines by replaying parts of it and keeping a part only if it
 * fails in the same way. shrink first plays the whole list, then lets delta_debug choose parts,
 * each of which play runs in a session of its own. A first_fault_seen observer gathers what that
 * session reports, and its signature is compared with the wanted one. Position numbers are masked
 * in signatures, since dropping steps shifts them. One deadline, set when shrink starts, covers
 * all the plays.
 */
#include "session/life_shrinker.h"

#include "scenario/scenario.h"
#include "session/reduction.h"
#include "session/session.h"

namespace vorn_host {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Replaces the number after "event " or "line " with one #, so "random seed 7, event 12" becomes
// "random seed 7, event #". Other numbers, such as the seed, still count when signatures are
// compared.
std::string without_positions(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t word = 0;
        if (text.compare(i, 6, "event ") == 0) word = 6;
        else if (text.compare(i, 5, "line ") == 0) word = 5;
        if (word && i + word < text.size() && is_digit(text[i + word])) {
            out.append(text, i, word);
            out += '#';
            i += word;
            while (i < text.size() && is_digit(text[i])) ++i;
            continue;
        }
        out += text[i++];
    }
    return out;
}

// Faults and failed expectations compete for the same first place, in stream order.
void first_fault_seen::on(const event& e) {
    if (const auto* f = std::get_if<ev::fault>(&e)) first(f->where, f->message);
    else if (const auto* x = std::get_if<ev::expectation>(&e)) {
        if (!x->held) first(x->where, x->detail);
    } else if (const auto* s = std::get_if<ev::step_began>(&e)) {
        last_line = s->line;
    } else if (const auto* end = std::get_if<ev::ended>(&e)) {
        summary = end->summary;
    }
}

void first_fault_seen::first(const std::string& at, const std::string& message) {
    if (!faulted_) {
        first_fault = message;
        where = at;
    }
    // A flag rather than a test for empty text, so that a first fault with an empty message is not
    // replaced by a later one.
    faulted_ = true;
}

// A failed session is known by its first fault, other bad endings by the summary's error; a pass
// gets no text.
failure_signature signature_of(const session_summary& summary, const std::string& first_fault) {
    failure_signature s;
    s.outcome = summary.outcome;
    if (summary.outcome == session_summary::failed) s.text = without_positions(first_fault);
    else if (summary.outcome != session_summary::passed) s.text = without_positions(summary.error);
    return s;
}

life_shrinker::life_shrinker(module_access access, session_config config, scenario_checks checks, std::string name,
                             double seconds)
    : access_(std::move(access)), config_(std::move(config)), checks_(checks), name_(std::move(name)), seconds_(seconds) {
    config_.numbered_events = true;
}

// Returns nothing when the deadline passes before the session or between two steps. The clock is
// not read during a step, so a play can overrun by the length of one.
std::optional<failure_signature> life_shrinker::play(const std::vector<std::string>& lines,
                                                     std::chrono::steady_clock::time_point deadline) const {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Declared before setup so that it outlives the session reporting to it.
    first_fault_seen seen;
    session_setup setup(access_, config_, checks_, seen);
    session& run = setup.run();
    run.hold_capture();
    run.begin(name_);
    auto clean = [&run] { return run.summary().faults == 0 && run.summary().failed_expectations == 0; };
    int number = 0;
    bool going = true;
    for (size_t i = 0; going && i < lines.size(); ++i) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        step s;
        std::string error;
        // Lines that hold no step are skipped and do not count as events.
        if (parse_scenario_line(lines[i], number + 1, s, error) != line_result::step) continue;
        const bool event = is_event(s.kind);
        if (event) ++number;
        // A part without the script's deletion is deleted at its end, as
        // a scenario is; one with a step for a script that is gone skips it.
        if (s.kind == step_kind::destroy && !run.script_alive()) continue;
        // Creation is exempt, as it is the event that brings a script into being.
        if (event && s.kind != step_kind::create && !run.script_alive()) continue;
        going = run.play_step(s);
        if (event && going) run.check_ledger_now();
        // Stops at the first fault or failed expectation, since the signature of a failed session
        // rests on that one.
        going = going && clean();
    }
    // As the random run: the script deleted after its first fault.
    if (run.script_alive() && !run.stopped()) {
        step s;
        std::string error;
        if (parse_scenario_line("delete", number + 1, s, error) == line_result::step) run.play_step(s);
    }
    run.finish();
    return seen.signature();
}

shrunk_life life_shrinker::shrink(const std::vector<std::string>& life, const failure_signature& wanted) {
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds_));
    // The script's creation stays; delta debugging takes the rest.
    const size_t fixed = !life.empty() && life.front() == "create" ? 1 : 0;
    shrink_progress progress;
    progress.from = progress.steps = life.size();
    progress.limit = seconds_;
    // Turns indices into lines. With "create" in front, fixed is 1 and index 0 means life[1], so
    // the part {1, 3} gives create, life[2] and life[4].
    auto lines_of = [&](const std::vector<size_t>& part) {
        std::vector<std::string> lines(life.begin(), life.begin() + static_cast<std::ptrdiff_t>(fixed));
        for (size_t i : part) lines.push_back(life[fixed + i]);
        return lines;
    };
    // Here "fails" means the wanted failure came back. A part that fails in another way counts as
    // passing, which keeps the reduction from drifting to a different fault.
    auto try_part = [&](const std::vector<size_t>& part) {
        const std::optional<failure_signature> got = play(lines_of(part), deadline);
        ++progress.played;
        progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const bool same = got && *got == wanted;
        // Lowered only for a part that reproduced the failure, so progress shows the size of a
        // real result.
        if (same) progress.steps = fixed + part.size();
        if (report_) report_(progress);
        if (!got) return part_verdict::out_of_time;
        return same ? part_verdict::fails : part_verdict::passes;
    };
    std::vector<size_t> all(life.size() - fixed);
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    shrunk_life out;
    const part_verdict whole = try_part(all);
    reduction r;
    // Stands as the result if the whole list does not reproduce the failure or time runs out
    // first: the lines then come back unshortened.
    r.kept = all;
    if (whole == part_verdict::fails) {
        out.reproduced = true;
        r = delta_debug(all.size(), try_part);
    }
    out.lines = lines_of(r.kept);
    // The kept indices refer to the original life, so the fixed line is added and the others are
    // moved up by it.
    for (size_t i = 0; i < fixed; ++i) out.kept.push_back(i);
    for (size_t i : r.kept) out.kept.push_back(fixed + i);
    out.played = progress.played;
    out.cut_short = r.cut_short || whole == part_verdict::out_of_time;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    progress.seconds = out.seconds;
    progress.done = true;
    if (report_) report_(progress);
    return out;
}

}  // namespace vorn_host
