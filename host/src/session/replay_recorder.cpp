#include "session/replay_recorder.h"

#include <filesystem>
#include <fstream>

#include "session/exit_codes.h"
#include "util/shell_words.h"
#include "util/text_util.h"

namespace vorn_host {

const char* const replay_mark = "# Replay of vorn-host ";

namespace {

const size_t printed_at_most = 40;  // lines of a replay printed into the transcript

// Whether path is a regular file whose first line starts with the mark (at
// most the mark's length is read).
bool is_a_replay(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream file(path, std::ios::binary);
    const std::string mark = replay_mark;
    std::string start(mark.size(), '\0');
    file.read(&start[0], static_cast<std::streamsize>(start.size()));
    return file.gcount() == static_cast<std::streamsize>(mark.size()) && start == mark;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

replay_recorder::replay_recorder(std::string file, std::string about, std::string replay, std::ostream& out,
                                 life_shrinker* shrinker, std::function<void(const std::string&)> warn)
    : file_(std::move(file)), about_(std::move(about)), out_(out), shrinker_(shrinker), warn_(std::move(warn)) {
    replay_ = replay + " " + (file_.empty() ? std::string("THIS_FILE") : shell_word(absolute_path(file_)));
}

void replay_recorder::on(const event& e) {
    if (std::holds_alternative<ev::began>(e)) {
        lines_.clear();
        first_fault_.clear();
        first_message_.clear();
        fault_at_ = 0;
        written_.clear();
        text_.clear();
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
    if (kind == step_kind::create) lines_.clear();
    // Steps the session implies have their own wording; the language's own
    // words replay them.
    lines_.push_back(kind == step_kind::create ? "create" : kind == step_kind::destroy ? "delete" : source);
    if (is_event(kind)) last_event_ = line;
}

void replay_recorder::fault(const std::string& where, const std::string& message) {
    if (!first_fault_.empty()) return;
    first_fault_ = where + ": " + message;
    first_message_ = message;
    fault_at_ = lines_.size();
}

void replay_recorder::remove_stale() {
    std::error_code ec;
    if (file_.empty() || !std::filesystem::exists(file_, ec)) return;
    if (!is_a_replay(file_)) {
        if (warn_) {
            warn_("--save-failure " + file_ + " was kept: it is not a replay vorn-host wrote (its first line does not start with \"" +
                 trim_right(replay_mark) + "\")");
        }
        return;
    }
    if (std::filesystem::remove(file_, ec)) {
        out_ << "     removed " << visible(file_) << ", the replay of an earlier run (this one passed)\n";
    }
}

std::string replay_recorder::reduce(const session_summary& summary) {
    const size_t before = lines_.size();
    const std::string whole = "# its last script, from its creation up to the event of the first fault";
    if (!shrinker_ || before <= 1) return whole + " (" + std::to_string(before) + (before == 1 ? " step" : " steps") + ", not reduced).\n";
    const shrunk_life r = shrinker_->shrink(lines_, signature_of(summary, first_message_));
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
    for (size_t i : r.kept) {
        if (i < fault_at_) ++at;
    }
    lines_ = r.lines;
    fault_at_ = at;
    const std::string counts = std::to_string(before) + " steps to " + std::to_string(lines_.size());
    out_ << "     reduced " << counts << (r.cut_short ? ", " + cut : std::string()) << " (" << played << ")\n";
    return whole + ", reduced by delta debugging\n# from " + counts + " that fail the same way (" + played +
           ", each in a fresh child" + (r.cut_short ? "; " + cut + ": fewer may do" : "") + ").\n";
}

void replay_recorder::end(const session_summary& summary) {
    if (summary.outcome == session_summary::passed) {
        // A replay left by an earlier run that failed would now say that
        // this one did: it goes.
        remove_stale();
        return;
    }
    std::string why = first_fault_;
    if (summary.outcome != session_summary::failed) {
        why = summary.file + ", event " + std::to_string(last_event_) + ": " + verdict_name(summary.outcome) +
              (summary.error.empty() ? "" : ": " + summary.error);
        fault_at_ = lines_.size();
    }
    const std::string how = reduce(summary);
    std::string text = "# Replay of " + about_ + ":\n" + how;
    text += "#   " + replace_all(why, "\n", "\n#   ") + "\n";
    text += "# Playing it gives: " + std::string(verdict_name(summary.outcome)) + " (exit code " +
            std::to_string(code_of(summary.outcome)) + ")\n";
    text += "# Play it with: " + replay_ + "\n";
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i] + "\n";
        if (i + 1 == fault_at_) text += "# ^ the first fault came here\n";
    }
    text_ = text;
    if (file_.empty()) {
        if (lines_.size() <= printed_at_most) {
            out_ << "     a replay (save it with --save-failure FILE):\n";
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
    if (!file) {
        out_ << "     the replay could not be written to " << visible(file_) << "\n";
        return;
    }
    written_ = file_;
    out_ << "     replay: " << visible(file_) << " (" << lines_.size() << " lines), play it with " << visible(replay_) << "\n";
}

}  // namespace vorn_host
