/*
 * Turns the event stream of a failing session into a script that can be played again. Steps gather
 * from the latest create until the first fault or failed expectation, after which only a delete is
 * added. When the session ends in anything but a pass, the steps are reduced if there is a
 * shrinker, put under a commented header, and then saved to the failure file or shown on the
 * output. A began event clears the gathered steps and fault, so one recorder can follow several
 * sessions in turn.
 */
#include "session/replay_recorder.h"

#include <filesystem>
#include <fstream>

#include "session/exit_codes.h"
#include "util/shell_words.h"
#include "util/text_util.h"

namespace vorn_host {

namespace {

const size_t printed_at_most = 40;  // lines of a replay printed into the transcript

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

// A file that is not wanted is stored as null, so later code tests only the pointer. File and
// shrinker are used when a session ends and must still exist then.
replay_recorder::replay_recorder(failure_file* file, std::string about, std::string replay, std::ostream& out,
                                 life_shrinker* shrinker)
    : file_(file && file->wanted() ? file : nullptr), about_(std::move(about)), replay_(std::move(replay)), out_(out),
      shrinker_(shrinker) {}

void replay_recorder::on(const event& e) {
    if (std::holds_alternative<ev::began>(e)) {
        lines_.clear();
        first_fault_.clear();
        first_message_.clear();
        fault_at_ = 0;
        written_.clear();
        text_.clear();
        reduced_.clear();
    } else if (const auto* s = std::get_if<ev::step_began>(&e)) {
        step(s->kind, s->line, s->source);
    } else if (const auto* f = std::get_if<ev::fault>(&e)) {
        fault(f->where, f->message);
    } else if (const auto* x = std::get_if<ev::expectation>(&e)) {
        if (!x->held) fault(x->where, x->detail);
    } else if (const auto* end_of = std::get_if<ev::ended>(&e)) {
        end(end_of->summary);
    }
}

void replay_recorder::step(step_kind kind, int line, const std::string& source) {
    if (!first_fault_.empty()) {
        // After the first fault only the deletion of the script belongs to
        // the replay.
        if (kind == step_kind::destroy) lines_.push_back("delete");
        return;
    }
    // A new script drops the steps of the one before: create, A, delete, create, B leaves create,
    // B.
    if (kind == step_kind::create) lines_.clear();
    // Steps the session implies have their own wording; the language's own
    // words replay them.
    lines_.push_back(kind == step_kind::create ? "create" : kind == step_kind::destroy ? "delete" : source);
    // Setup lines do not count here: in a random run they carry the number of the event they
    // precede, which may not have begun.
    if (is_event(kind)) last_event_ = line;
}

void replay_recorder::fault(const std::string& where, const std::string& message) {
    if (!first_fault_.empty()) return;
    // The ": " keeps this non-empty even when both parts are empty, so it also serves as the flag
    // that a fault was seen.
    first_fault_ = where + ": " + message;
    first_message_ = message;
    // A count of lines, not an index: with three steps gathered it is 3, and the mark follows the
    // third.
    fault_at_ = lines_.size();
}

// Gives the header's sentence about the steps and, only when some could go, replaces lines_ and
// moves fault_at_ to match.
std::string replay_recorder::reduce(const session_summary& summary) {
    const size_t before = lines_.size();
    const std::string whole = "# its last script, from its creation up to the event of the first fault";
    if (!shrinker_ || before <= 1) return whole + " (" + std::to_string(before) + (before == 1 ? " step" : " steps") + ", not reduced).\n";
    const shrunk_life r = shrinker_->shrink(lines_, shrinker_->signature(summary, first_message_));
    const std::string played = std::to_string(r.played) + (r.played == 1 ? " candidate" : " candidates") + " played";
    const std::string cut = "cut short by --shrink-time " + seconds_text(shrinker_->seconds());
    if (!r.reproduced || r.kept.size() == before) {
        const std::string why = r.cut_short ? cut + (r.reproduced ? "" : " before it had played again")
                                : r.reproduced ? "each step is needed"
                                               : "played alone in a fresh child, it did not fail the same way";
        out_ << "     not reduced: " << why << " (" << played << "); the replay keeps all " << before << " steps\n";
        return whole + " (" + std::to_string(before) + " steps, not reduced: " + why + ").\n";
    }
    // The first fault's mark stays after the last step kept before it.
    size_t at = 0;
    // For example, with six steps, fault_at_ 5 and steps 0, 4 and 5 kept, two indexes are below 5,
    // so the mark follows the second kept line.
    for (size_t i : r.kept) {
        if (i < fault_at_) ++at;
    }
    lines_ = r.lines;
    fault_at_ = at;
    const std::string counts = std::to_string(before) + " steps to " + std::to_string(lines_.size());
    reduced_ = counts;
    out_ << "     reduced " << counts << (r.cut_short ? ", " + cut : std::string()) << " (" << played << ")\n";
    return whole + ", reduced by delta debugging\n# from " + counts + " that fail the same way (" + played +
           ", each in a fresh child" + (r.cut_short ? "; " + cut + ": fewer may do" : "") + ").\n";
}

void replay_recorder::end(const session_summary& summary) {
    if (summary.outcome == session_summary::passed) return;
    std::string why = first_fault_;
    // Outcomes other than a failed run are explained by the summary, even if a fault was seen
    // earlier, and the mark goes after the last step.
    if (summary.outcome != session_summary::failed) {
        why = summary.file + ", event " + std::to_string(last_event_) + ": " + verdict_name(summary.outcome) +
              (summary.error.empty() ? "" : ": " + summary.error);
        fault_at_ = lines_.size();
    }
    // Must come after fault_at_ is final and before the text is built, since it may change both
    // the steps and the mark.
    const std::string how = reduce(summary);
    std::string text = "# Replay of " + about_ + ":\n" + how;
    // Each further line of the reason gets its own "#", or it would stand in the replay as a step.
    text += "#   " + replace_all(why, "\n", "\n#   ") + "\n";
    text += "# Playing it gives: " + std::string(verdict_name(summary.outcome)) + " (exit code " +
            std::to_string(code_of(summary.outcome)) + ")\n";
    // The file is this replay's unless an earlier failure of the run took it.
    const bool ours = file_ && file_->owner().empty();
    const std::string play_line = replay_ + " " + (ours ? shell_word(absolute_path(file_->path())) : std::string("THIS_FILE"));
    text += "# Play it with: " + play_line + "\n";
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i] + "\n";
        if (i + 1 == fault_at_) text += "# ^ the first fault came here\n";
    }
    text_ = text;
    // Without a file the result is failed too, but the branch for a null file_ returns first, so
    // the later message means a write that did not succeed.
    const failure_file::result saved = !file_ ? failure_file::failed : ours ? file_->write(text, summary.file) : failure_file::taken;
    if (saved == failure_file::taken) {
        out_ << "     not saved: --save-failure " << visible(file_->path()) << " holds the first failure of this run, "
             << visible(file_->owner()) << "'s\n";
    }
    if (!file_ || saved == failure_file::taken) {
        // Counts steps only; the header and the fault mark come on top.
        if (lines_.size() <= printed_at_most) {
            out_ << "     a replay (save it with --save-failure FILE):\n";
            for (size_t at = 0; at < text.size();) {
                // Relies on text ending in a newline: without one, find would give npos and end +
                // 1 would wrap to 0, starting over without end.
                size_t end = text.find('\n', at);
                out_ << "       " << visible(text.substr(at, end - at)) << "\n";
                at = end + 1;
            }
        } else {
            out_ << "     a replay of " << lines_.size() << " lines: give --save-failure FILE to save it\n";
        }
        return;
    }
    if (saved != failure_file::written) {
        out_ << "     the replay could not be written to " << visible(file_->path()) << "\n";
        return;
    }
    // Set only after a successful write, so it stays empty when the replay was printed, refused or
    // failed to save.
    written_ = file_->path();
    out_ << "     replay: " << visible(file_->path()) << " (" << lines_.size() << " lines), play it with " << visible(play_line) << "\n";
}

}  // namespace vorn_host
