/*
 * Implements bounded reads from a memory image and from a regular file, the latter once for
 * Windows and once for POSIX. Each read first checks its range with inside(), then copies all of
 * it or returns false. file_source::open has to succeed before reads can return data, because it
 * records the size that inside() compares against.
 */
#include "module_file/byte_source.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorn_host {

bool byte_source::read_range(uint64_t offset, uint64_t size, std::vector<unsigned char>& bytes) const {
    // The range is checked before the resize, so the allocation cannot exceed the file's size. The
    // SIZE_MAX test matters where size_t is 32 bits and the cast would cut the size short.
    if (!inside(offset, size) || size > SIZE_MAX) return false;
    bytes.resize(static_cast<size_t>(size));
    return size == 0 || read(offset, bytes.data(), static_cast<size_t>(size));
}

bool memory_source::read(uint64_t offset, void* out, size_t size) const {
    if (!inside(offset, size)) return false;
    // An empty range may come with null pointers, which memcpy does not accept even for zero
    // bytes.
    if (size) std::memcpy(out, image_.data() + offset, size);
    return true;
}

#if defined(_WIN32)

file_source::~file_source() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

file_source::status file_source::open(const std::string& path, std::string& why) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // CreateFileA does not open a folder with these flags, so the attributes are looked up to
        // tell a folder from a file that cannot be opened.
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            why = "not a regular file (a folder)";
            return not_regular;
        }
        why = "cannot read " + path + " (error " + std::to_string(GetLastError()) + ")";
        return cannot_open;
    }
    // Stored before the remaining checks, so the destructor closes the handle when one of them
    // fails.
    handle_ = h;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        why = "not a regular file (a pipe or a device)";
        return not_regular;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        why = "cannot read " + path + " (error " + std::to_string(GetLastError()) + ")";
        return cannot_open;
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
    return opened;
}

bool file_source::read(uint64_t offset, void* out, size_t size) const {
    if (!handle_ || !inside(offset, size)) return false;
    char* to = static_cast<char*>(out);
    while (size > 0) {
        // The position travels with each request, split into two 32-bit halves: offset 0x100000005
        // gives Offset 5 and OffsetHigh 1.
        OVERLAPPED at;
        std::memset(&at, 0, sizeof at);
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile takes a 32-bit count, so large reads go in pieces of at most 1 GiB.
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), to, chunk, &got, &at) || got == 0) return false;
        to += got;
        offset += got;
        size -= got;
    }
    return true;
}

#else

file_source::~file_source() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Called once S_ISREG has failed, so the last line covers only kinds not tested above.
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
    // Kept before the checks below, so that the destructor closes the descriptor on their failure
    // paths as well.
    fd_ = fd;
    struct stat facts;
    // Asks about the open descriptor, not the path, so the facts belong to the very file that will
    // be read even if the path is replaced meanwhile.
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
        // pread leaves the file position alone and may return less than asked; the loop then moves
        // to, offset and size on by the amount received. A 2.5 GiB range takes at least three
        // calls.
        ssize_t got = ::pread(fd_, to, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file was cut short meanwhile
        to += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

#endif

}  // namespace vorn_host
