// A file the host reads, opened once for reading without waiting (a FIFO put
// under its name is never waited on) and checked on that descriptor to be a
// regular file: readable_file_posix.cpp, readable_file_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace vorn_host {

class readable_file {
public:
    // Opens path; ok() false with why set when it does not exist, is no
    // regular file or cannot be opened.
    readable_file(const std::string& path, std::string& why);
    ~readable_file();
    readable_file(const readable_file&) = delete;
    readable_file& operator=(const readable_file&) = delete;

    bool ok() const;
    // Its size when it was opened.
    uint64_t size() const { return size_; }
    // Appends up to most bytes to out (fewer at the end of the file); false
    // with why set when a read fails.
    bool read(uint64_t most, std::string& out, std::string& why);

private:
    intptr_t handle_ = -1;  // the descriptor (a HANDLE on Windows); -1: none
    uint64_t size_ = 0;
};

}  // namespace vorn_host
