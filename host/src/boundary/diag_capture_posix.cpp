#include "boundary/diag_capture.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace vorn_host {

diag_capture::diag_capture() {
    std::FILE* temp = std::tmpfile();
    if (!temp) return;
    // Keep our own descriptor; the FILE is closed (the file is unlinked
    // already and lives while a descriptor refers to it).
    file_ = dup(fileno(temp));
    std::fclose(temp);
}

diag_capture::~diag_capture() {
    held_ = false;
    if (saved_ >= 0) end();
    if (file_ >= 0) close(file_);
}

void diag_capture::hold() {
    begin();
    held_ = saved_ >= 0;
}

void diag_capture::release() {
    held_ = false;
    end();
}

void diag_capture::begin() {
    if (file_ < 0 || saved_ >= 0) return;
    std::fflush(stderr);
    saved_ = dup(2);
    if (saved_ < 0) return;
    // Writes through fd 2 share the file's offset with file_: they append.
    lseek(file_, 0, SEEK_END);
    dup2(file_, 2);
}

void diag_capture::end() {
    if (saved_ < 0 || held_) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
}

void diag_capture::spill() noexcept {
    if (saved_ >= 0) dup2(saved_, 2);
    if (file_ < 0) return;
    char block[4096];
    off_t at = static_cast<off_t>(read_);
    while (true) {
        const ssize_t got = pread(file_, block, sizeof block, at);
        if (got <= 0) break;
        at += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(2, block + done, static_cast<size_t>(got - done));
            if (put <= 0) return;
            done += put;
        }
    }
}

std::string diag_capture::drain() {
    if (file_ < 0) return std::string();
    std::fflush(stderr);
    std::string text;
    char block[4096];
    while (text.size() < drain_limit) {
        const size_t want = drain_limit - text.size() < sizeof block ? drain_limit - text.size() : sizeof block;
        ssize_t got = pread(file_, block, want, static_cast<off_t>(read_));
        if (got <= 0) break;
        text.append(block, static_cast<size_t>(got));
        read_ += got;
    }
    // The rest of a flood is counted, not read: the file's size says how
    // much there is.
    struct stat facts;
    if (text.size() == drain_limit && fstat(file_, &facts) == 0 && facts.st_size > read_) {
        text += cut_note(static_cast<uint64_t>(facts.st_size - read_));
        read_ = facts.st_size;
    }
    // Everything is read: the file starts over, so that a long run keeps
    // it small. Standard error, while pointed here, shares the file's
    // offset, so its next write lands at the start.
    if (read_ > 0 && ftruncate(file_, 0) == 0) {
        lseek(file_, 0, SEEK_SET);
        read_ = 0;
    }
    return text;
}

}  // namespace vorn_host
