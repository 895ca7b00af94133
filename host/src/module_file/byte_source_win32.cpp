// A module file read by ranges on Windows: CreateFileA, ReadFile at an offset.
#include "module_file/byte_source.h"

#include <cstring>

#include <windows.h>

namespace vorn_host {

file_source::~file_source() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

file_source::status file_source::open(const std::string& path, std::string& why) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // CreateFileA without FILE_FLAG_BACKUP_SEMANTICS fails on a folder, so the attributes are
        // what tell a folder from a file that cannot be opened.
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            why = "not a regular file (a folder)";
            return not_regular;
        }
        why = "cannot read " + path + " (error " + std::to_string(GetLastError()) + ")";
        return cannot_open;
    }
    // Stored before the checks below, so the destructor closes the handle even when one of them
    // returns early.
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
        OVERLAPPED at;
        std::memset(&at, 0, sizeof at);
        // The handle is synchronous, so OVERLAPPED only carries the position, split in halves:
        // offset 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile counts in 32 bits, so a larger size goes in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three calls.
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD got = 0;
        // Sharing lets others shorten the file after its size was taken; a read of 0 bytes then
        // has to fail, or the loop would never end.
        if (!ReadFile(static_cast<HANDLE>(handle_), to, chunk, &got, &at) || got == 0) return false;
        to += got;
        offset += got;
        size -= got;
    }
    return true;
}

}  // namespace vorn_host
