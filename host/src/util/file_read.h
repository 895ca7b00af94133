// Reading a whole file the host was given (a scenario, a panel file), bounded.
//
// The file is opened once, without waiting (a FIFO or a device put under its
// name, even after a check, is never waited on), checked on that descriptor
// to be a regular file, and read up to a cap: a file above its cap is refused
// by its size, before any of it is read. file_read_posix.cpp,
// file_read_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace vorn_host {

// The caps (docs/reference.md, "Limits").
constexpr uint64_t panel_file_limit = 16ull << 20;     // a panel file
constexpr uint64_t scenario_file_limit = 64ull << 20;  // a scenario file (and standard input)

enum class file_read {
    ok,
    unreadable,  // it does not exist, is no regular file or cannot be read
    too_large,   // a regular file larger than the limit (none of it read)
};
// Reads a whole regular file of at most limit bytes into out. why, when
// given, says why not: "no such file", "it is a folder", "not a regular file
// (a FIFO)", the system's words ("permission denied"), or for too_large
// "134217728 bytes, above the limit of 16777216 bytes (16 MiB)".
file_read read_text_file(const std::string& path, std::string& out, uint64_t limit, std::string* why = nullptr);

// At most size bytes from the start of a regular file (fewer when it is
// shorter); false, with out empty, when it is no regular file or cannot be
// read. Never waits on a FIFO.
bool read_file_start(const std::string& path, size_t size, std::string& out);

// "the limit of 16777216 bytes (16 MiB)".
std::string limit_words(uint64_t limit);
// "134217728 bytes, above the limit of 16777216 bytes (16 MiB)".
std::string above_limit(uint64_t size, uint64_t limit);

}  // namespace vorn_host
