// A module file read by ranges on POSIX: open, fstat, pread.
#include "module_file/byte_source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_host {

file_source::~file_source() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

file_source::status file_source::open(const std::string& path, std::string& why) {
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a
    // writer; it changes nothing for a regular file.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return cannot_open;
    }
    fd_ = fd;
    struct stat facts;
    if (::fstat(fd, &facts) != 0) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return cannot_open;
    }
    if (!S_ISREG(facts.st_mode)) {
        why = std::string("not a regular file (") + kind_of(facts.st_mode) + ")";
        return not_regular;
    }
    size_ = facts.st_size > 0 ? static_cast<uint64_t>(facts.st_size) : 0;
    return opened;
}

bool file_source::read(uint64_t offset, void* out, size_t size) const {
    if (fd_ < 0 || !inside(offset, size)) return false;
    char* to = static_cast<char*>(out);
    while (size > 0) {
        size_t chunk = size > (1u << 30) ? (1u << 30) : size;
        ssize_t got = ::pread(fd_, to, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file was cut short meanwhile
        to += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace vorn_host
