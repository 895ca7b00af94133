/*
 * Reduces a failing scenario by replaying parts of it and keeping those that fail with the same
 * signature. shrink() splits the steps into fixed lines and units, plays the whole scenario once
 * to see that it still fails, and only then gives delta_debug a callback that joins a part's lines
 * and plays them. play() parses the lines, runs them in a fresh session and returns the signature
 * with line numbers masked. One deadline, set as shrink() starts, covers the first play as well as
 * the candidates.
 */
#include "session/scenario_shrinker.h"

#include "session/reduction.h"
#include "session/session.h"

namespace vorn_host {

namespace {

bool is_implied(const step& s) {
    return (s.kind == step_kind::create && s.source == "create (implied)") ||
           (s.kind == step_kind::destroy && s.source == "delete (at the end)");
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

// Dropping lines moves the later ones, so numbers must go before signatures are compared. With
// file "a.txt", "a.txt:12: x" becomes "a.txt:#: x"; a mark with no digit after it is copied
// unchanged.
std::string without_lines_of(const std::string& file, const std::string& text) {
    if (file.empty()) return text;
    const std::string mark = file + ":";
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, from)) {
        size_t digits = at + mark.size();
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        out.append(text, from, at + mark.size() - from);
        if (digits > at + mark.size()) out += '#';
        from = digits;
    }
    out.append(text, from, std::string::npos);
    return out;
}

scenario_units units_of(const scenario& s) {
    scenario_units out;
    for (const step& one : s.steps) {
        // The parser adds these steps again for each candidate, so keeping their source would put
        // text into the candidate that nobody wrote as a line.
        if (is_implied(one)) continue;
        if (is_event(one.kind) || is_setup(one.kind)) {
            out.units.push_back({one.source});
        } else if (out.units.empty()) {
            out.fixed.push_back(one.source);
        } else {
            out.units.back().push_back(one.source);
        }
    }
    return out;
}

scenario_shrinker::scenario_shrinker(module_access access, session_config config, scenario_checks checks, double seconds)
    : access_(std::move(access)), config_(std::move(config)), checks_(checks), seconds_(seconds) {}

std::optional<failure_signature> scenario_shrinker::play(const std::string& file, const std::vector<std::string>& lines,
                                                         std::chrono::steady_clock::time_point deadline,
                                                         bool& not_a_scenario) const {
    not_a_scenario = false;
    const scenario_parse parsed = parse_scenario(file, joined(lines));
    if (!parsed.ok) {
        not_a_scenario = true;
        return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Declared before the setup so that it outlives it: a return at the deadline skips finish(),
    // and the session's destructor may then still delete the script and emit events.
    first_fault_seen seen;
    session_setup setup(access_, config_, checks_, seen);
    session& run = setup.run();
    run.begin(file);
    for (const step& one : parsed.content.steps) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (!run.play_step(one)) break;
    }
    run.finish();
    failure_signature got = seen.signature();
    got.text = without_lines_of(file, got.text);
    return got;
}

shrunk_scenario scenario_shrinker::shrink(const scenario& s, const failure_signature& wanted_as_run) {
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds_));
    failure_signature wanted = wanted_as_run;
    wanted.text = without_lines_of(s.file, wanted.text);
    const scenario_units all = units_of(s);
    shrink_progress progress;
    progress.from = progress.steps = all.units.size();
    progress.limit = seconds_;
    progress.name = s.file;
    auto lines_of = [&](const std::vector<size_t>& part) {
        std::vector<std::string> lines = all.fixed;
        for (size_t i : part) lines.insert(lines.end(), all.units[i].begin(), all.units[i].end());
        return lines;
    };
    auto try_part = [&](const std::vector<size_t>& part) {
        bool not_a_scenario = false;
        const std::optional<failure_signature> got = play(s.file, lines_of(part), deadline, not_a_scenario);
        // A part that does not parse was not played, so it is neither counted nor reported.
        // Parsing comes before the deadline check, so such a part gives passes even when time is
        // up.
        if (not_a_scenario) return part_verdict::passes;
        ++progress.played;
        progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const bool same = got && *got == wanted;
        if (same) progress.steps = part.size();
        if (report_) report_(progress);
        // No signature here means the deadline passed, which must not be taken for a part that
        // passes.
        if (!got) return part_verdict::out_of_time;
        return same ? part_verdict::fails : part_verdict::passes;
    };
    std::vector<size_t> every(all.units.size());
    for (size_t i = 0; i < every.size(); ++i) every[i] = i;
    shrunk_scenario out;
    out.from = every.size();
    const part_verdict whole = try_part(every);
    reduction r;
    // Everything is kept unless the first play fails as wanted; a different result or a lack of
    // time leaves all units in the output.
    r.kept = every;
    if (whole == part_verdict::fails) {
        out.reproduced = true;
        r = delta_debug(every.size(), try_part);
    }
    out.lines = lines_of(r.kept);
    out.kept = r.kept.size();
    out.played = progress.played;
    out.cut_short = r.cut_short || whole == part_verdict::out_of_time;
    progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    progress.done = true;
    if (report_) report_(progress);
    return out;
}

}  // namespace vorn_host
