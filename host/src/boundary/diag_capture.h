// Capture of the diagnostics a component writes.
//
// A component writes its diagnostic texts to the process's standard error
// (the debugger output channel on Windows). Around every call into the
// component the driver begins and ends a capture; drain() returns what was
// written since the last drain, so diagnostics can be placed exactly between
// the commands of one call. POSIX (diag_capture_posix.cpp): file descriptor 2
// points at a private temporary file meanwhile. Windows
// (diag_capture_win32.cpp): the debugger-output exception each text raises
// is taken in the writing thread.
#pragma once

#include <cstdint>
#include <string>

namespace vorn_host {

class diag_capture {
public:
    // The most one drain returns (a call, or the part of it before a host
    // call); what was written beyond it is counted and noted at its end
    // with cut_note.
    static constexpr size_t drain_limit = 1u << 20;
    // "\n[vorn-host: 1234 bytes more, not kept]\n".
    static std::string cut_note(uint64_t more) {
        return "\n[vorn-host: " + std::to_string(more) + " bytes more, not kept]\n";
    }

    diag_capture();
    ~diag_capture();
    diag_capture(const diag_capture&) = delete;
    diag_capture& operator=(const diag_capture&) = delete;

    // Points standard error at the capture file (nesting is not allowed).
    void begin();
    // Restores standard error.
    void end();
    // Keeps standard error at the capture file from now on, begin() and end()
    // doing nothing, until release() (or destruction): a long generated run
    // saves the switching around every call.
    void hold();
    void release();
    // For a process about to end in a call (async-signal-safe, no C
    // streams): points standard error back where it was and writes there
    // what was not drained yet.
    void spill() noexcept;
    // Text written since the last drain (flushes the C streams first), at
    // most drain_limit bytes and the note of the rest; the file is emptied
    // then, so it holds only what was not drained yet.
    std::string drain();

    // Windows: the debugger-output handler's: adds text to what drain()
    // returns (cut at the capture's bound).
    void append(const std::string& text);

private:
    bool held_ = false;
    // POSIX (diag_capture_posix.cpp): standard error into a file.
    [[maybe_unused]] int file_ = -1;   // the capture file
    [[maybe_unused]] int saved_ = -1;  // standard error while captured
    [[maybe_unused]] long long read_ = 0;
    // Windows (diag_capture_win32.cpp): the debugger output's texts.
    [[maybe_unused]] std::string text_;  // written since the last drain
};

}  // namespace vorn_host
