/*
 * Opens a path through the Win32 file calls and keeps the handle when it is a disk file whose size
 * can be read. The constructor resets handle_ to -1 after each refusal; ok() and the destructor
 * both go by that value. read() then appends block by block from the handle's current position.
 */
#include "util/readable_file.h"

#include <windows.h>

namespace vorn_host {

readable_file::readable_file(const std::string& path, std::string& why) {
    // The sharing flags let other processes read, write, rename or delete the file while it is
    // open here.
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Saved before the next system call, which may overwrite the thread's last error.
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesA(path.c_str());
        // Tested ahead of the error code: opening a folder this way fails, typically with access
        // denied, which would otherwise be worded as a permission problem.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) why = "it is a folder";
        else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) why = "no such file";
        else if (error == ERROR_ACCESS_DENIED) why = "permission denied";
        else why = "it cannot be opened (error " + std::to_string(error) + ")";
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        why = "not a regular file (a pipe or a device)";
    } else if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        why = "its size cannot be read (error " + std::to_string(GetLastError()) + ")";
    } else {
        size_ = static_cast<uint64_t>(size.QuadPart);
        return;
    }
    CloseHandle(h);
    handle_ = -1;
}

readable_file::~readable_file() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool readable_file::ok() const { return handle_ != -1; }

bool readable_file::read(uint64_t most, std::string& out, std::string& why) {
    char block[64 * 1024];
    while (most > 0) {
        const DWORD want = most < sizeof block ? static_cast<DWORD>(most) : static_cast<DWORD>(sizeof block);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), block, want, &got, nullptr)) {
            why = "a read failed (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0) break;
        out.append(block, got);
        most -= got;
    }
    return true;
}

}  // namespace vorn_host
