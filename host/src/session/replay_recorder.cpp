/*
 * Collects the lines of the script being played, notes where the first fault came, and turns them
 * into a scenario text once the run has ended other than passed. Everything arrives through on,
 * which hands steps, faults and the final summary to their own methods. A began event empties the
 * collection, and a create before the first fault starts the lines afresh. The text is then
 * written to the named file, or printed when there is no name.
 */
#include "session/replay_recorder.h"

#include <filesystem>
#include <fstream>

#include "util/shell_words.h"
#include "util/text_util.h"

namespace vorn_host {

namespace {
const size_t printed_at_most = 40;  // lines of a replay printed into the transcript
}

replay_recorder::replay_recorder(std::string file, std::string about, std::string replay, std::ostream& out)
    : file_(std::move(file)), about_(std::move(about)), out_(out) {
    replay_ = replay + " " + (file_.empty() ? std::string("THIS_FILE") : shell_word(absolute_path(file_)));
}

void replay_recorder::on(const event& e) {
    if (std::holds_alternative<ev::began>(e)) {
        lines_.clear();
        first_fault_.clear();
        fault_at_ = 0;
        written_.clear();
        text_.clear();
    } else if (const auto* s = std::get_if<ev::step_began>(&e)) {
        step(s->kind, s->line, s->source);
    } else if (const auto* f = std::get_if<ev::fault>(&e)) {
        fault(f->where + ": " + f->message);
    } else if (const auto* x = std::get_if<ev::expectation>(&e)) {
        if (!x->held) fault(x->where + ": " + x->detail);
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
    if (kind == step_kind::create) lines_.clear();
    // Steps the session implies have their own wording; the language's own
    // words replay them.
    lines_.push_back(kind == step_kind::create ? "create" : kind == step_kind::destroy ? "delete" : source);
    if (is_event(kind)) last_event_ = line;
}

void replay_recorder::fault(const std::string& where_and_message) {
    if (!first_fault_.empty()) return;
    first_fault_ = where_and_message;
    // The step that faulted is already in lines_, so the size is its position counted from 1: a
    // fault during the third line gives 3.
    fault_at_ = lines_.size();
}

void replay_recorder::end(const session_summary& summary) {
    if (summary.outcome == session_summary::passed) {
        // A replay left by an earlier run that failed would now say that
        // this one did: it goes.
        std::error_code ec;
        // The removal is reported only when it happened. An error goes to ec instead of being
        // thrown, so a missing file leaves the transcript silent.
        if (!file_.empty() && std::filesystem::is_regular_file(file_, ec) && std::filesystem::remove(file_, ec)) {
            out_ << "     removed " << visible(file_) << ", the replay of an earlier run (this one passed)\n";
        }
        return;
    }
    std::string why = first_fault_;
    // Any other outcome, such as a crash, takes the place of a recorded fault, and the mark moves
    // to the last line reached.
    if (summary.outcome != session_summary::failed) {
        why = summary.file + ", event " + std::to_string(last_event_) + ": " + verdict_name(summary.outcome) +
              (summary.error.empty() ? "" : ": " + summary.error);
        fault_at_ = lines_.size();
    }
    std::string text = "# Replay of " + about_ + ":\n# its last script, from its creation up to the event of the first fault.\n";
    // A message can span several lines; each needs its own # or the rest would be read as steps.
    text += "#   " + replace_all(why, "\n", "\n#   ") + "\n";
    text += "# Play it with: " + replay_ + "\n";
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i] + "\n";
        // With fault_at_ 3 the mark follows index 2; with 0 no line is marked.
        if (i + 1 == fault_at_) text += "# ^ the first fault came here\n";
    }
    text_ = text;
    if (file_.empty()) {
        if (lines_.size() <= printed_at_most) {
            out_ << "     a replay (save it with --save-failure FILE):\n";
            // The search for a line end cannot fail, because each piece added to the text ends in
            // one.
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                out_ << "       " << visible(text.substr(at, end - at)) << "\n";
                at = end + 1;
            }
        } else {
            out_ << "     a replay of " << lines_.size() << " lines: give --save-failure FILE to save it\n";
        }
        return;
    }
    std::ofstream file(file_, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Tested after the close, so a failed open, write or final flush ends here and written_ stays
    // empty.
    if (!file) {
        out_ << "     the replay could not be written to " << visible(file_) << "\n";
        return;
    }
    written_ = file_;
    out_ << "     replay: " << visible(file_) << " (" << lines_.size() << " lines), play it with " << visible(replay_) << "\n";
}

}  // namespace vorn_host
