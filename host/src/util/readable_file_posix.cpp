/*
 * Opens a path on POSIX and accepts the descriptor if fstat finds a regular file behind it. The
 * constructor does all the checking and leaves handle_ at -1 on each failure, which is what ok()
 * reports and what the destructor tests before closing. read() continues from the descriptor's
 * current offset, so successive calls walk through the file.
 */
#include "util/readable_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_host {

namespace {

// The system's words for an error, as a clause: "permission denied".
std::string system_words(int error) {
    std::string words = std::generic_category().message(error);
    // Lowers a capital first letter so the words fit inside a sentence ("Permission denied"
    // becomes "permission denied"); a word that begins with two capitals is kept, as it may be an
    // abbreviation.
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' && !(words.size() > 1 && words[1] >= 'A' && words[1] <= 'Z')) {
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    return words;
}

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

readable_file::readable_file(const std::string& path, std::string& why) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer;
    // O_NOCTTY: a terminal never becomes the host's.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = errno == ENOENT ? "no such file" : system_words(errno);
        return;
    }
    handle_ = fd;
    struct stat facts;
    if (::fstat(fd, &facts) != 0) {
        why = system_words(errno);
    } else if (S_ISDIR(facts.st_mode)) {
        why = "it is a folder";
    } else if (!S_ISREG(facts.st_mode)) {
        why = std::string("not a regular file (") + kind_of(facts.st_mode) + ")";
    } else {
        size_ = facts.st_size > 0 ? static_cast<uint64_t>(facts.st_size) : 0;
        return;
    }
    ::close(fd);
    // The descriptor was just closed; without this reset ok() would be true and the destructor
    // would close the number again, perhaps after another open had reused it.
    handle_ = -1;
}

readable_file::~readable_file() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool readable_file::ok() const { return handle_ >= 0; }

bool readable_file::read(uint64_t most, std::string& out, std::string& why) {
    char block[64 * 1024];
    while (most > 0) {
        const size_t want = most < sizeof block ? static_cast<size_t>(most) : sizeof block;
        const ssize_t got = ::read(static_cast<int>(handle_), block, want);
        // A signal interrupted the call before any byte arrived, so most is unchanged and the same
        // read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = system_words(errno);
            return false;
        }
        // Zero marks the end of the file. A count below want does not, so the loop asks again
        // until most is used up.
        if (got == 0) break;
        out.append(block, static_cast<size_t>(got));
        most -= static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace vorn_host
