/*
 * Keeps the run's single replay file, from the first failure that can be written to the tidying at
 * the end. write claims the file by recording an owner, and that owner turns later failures away.
 * settle belongs after the last write, because it takes an empty owner to mean that nothing was
 * written.
 */
#include "session/failure_file.h"

#include <filesystem>
#include <fstream>

#include "util/text_util.h"

namespace vorn_host {

const char* const replay_mark = "# Replay of vorn-host ";

namespace {

// Whether path is a regular file whose first line starts with the mark (at
// most the mark's length is read).
bool is_a_replay(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream file(path, std::ios::binary);
    const std::string mark = replay_mark;
    std::string start(mark.size(), '\0');
    file.read(&start[0], static_cast<std::streamsize>(start.size()));
    // A file shorter than the mark gives a short count and so is no replay.
    return file.gcount() == static_cast<std::streamsize>(mark.size()) && start == mark;
}

}  // namespace

failure_file::failure_file(std::string path, std::ostream& out, std::function<void(const std::string&)> warn)
    : path_(std::move(path)), out_(out), warn_(std::move(warn)) {}

failure_file::result failure_file::write(const std::string& text, const std::string& by) {
    if (path_.empty()) return failed;
    if (!owner_.empty()) return taken;
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Tested after close, which flushes, so a late write error counts too. The owner stays empty
    // then, and a later failure may still try.
    if (!file) return failed;
    owner_ = by;
    return written;
}

void failure_file::settle(bool passed) {
    std::error_code ec;
    if (!passed || !owner_.empty() || path_.empty() || !std::filesystem::exists(path_, ec)) return;
    if (!is_a_replay(path_)) {
        if (warn_) {
            warn_("--save-failure " + path_ + " was kept: it is not a replay vorn-host wrote (its first line does not start with \"" +
                  trim_right(replay_mark) + "\")");
        }
        return;
    }
    if (std::filesystem::remove(path_, ec)) {
        out_ << "     removed " << visible(path_) << ", the replay of an earlier run (this one passed)\n";
    }
}

}  // namespace vorn_host
