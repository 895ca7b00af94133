// A child process on Windows: a program started with CreateProcess, its
// standard input, output and error on pipes, inside a job object of its own,
// so that ending the child (at a time limit, or when its run is over) also
// ends every helper it started.
//
// With debug set, the parent runs the child as its debuggee
// (DEBUG_ONLY_THIS_PROCESS): each OutputDebugStringA text of the child
// arrives as a debug event and is kept (read with ReadProcessMemory, bounded),
// and an exception the child does not handle gives the crash verdict with
// its code before the child goes. Helpers of the child are not debugged.
//
// Threads of the parent's own read the pipes and, with debug, run the debug
// loop, so that no call here waits on the child except against a deadline;
// writes to the child's input are queued and never block the caller.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vorn_host {

struct win32_child_options {
    std::string program;                 // the .exe to start
    std::vector<std::string> arguments;  // after the program's name (quoted here as the C runtime splits them)
    bool debug = false;                  // run as the parent's debuggee (see above)
    size_t output_limit = 1u << 20;      // bytes kept of standard output, and of standard error; the rest is counted
    size_t diagnostic_limit = 4096;      // bytes read of one debugger text; a longer text is cut there
    size_t diagnostics_kept = 10000;     // texts kept until taken; later ones are counted
    double start_limit = 30;             // seconds CreateProcess and the debugger's attach may take
};

// How a child ended.
struct win32_child_end {
    enum how_t { running, exited, crashed, timed_out } how = running;
    uint32_t code = 0;  // exited: the exit code; crashed: the exception code (NTSTATUS)
    // "exited with code 3", "crashed: STATUS_ACCESS_VIOLATION (0xC0000005, access violation)",
    // "timed out".
    std::string describe() const;
};

class win32_child {
public:
    using clock = std::chrono::steady_clock;

    win32_child();
    // Ends the child and its helpers if they still run, and waits (bounded)
    // for the parent's threads.
    ~win32_child();
    win32_child(const win32_child&) = delete;
    win32_child& operator=(const win32_child&) = delete;

    // Starts the child; false, with error naming the program and the reason,
    // when it could not be started. Once only.
    bool start(const win32_child_options& options, std::string& error);

    // Queues bytes for the child's standard input; false once the pipe is
    // closed or broken. data: copied.
    bool write_input(const void* data, size_t size);
    // Closes the child's standard input once the queued bytes are written.
    void close_input();

    // Waits until the child has written to its standard output, or has
    // closed it, or deadline; appends what came to out. False when nothing
    // came and nothing more will (closed) or the deadline passed.
    bool read_output(std::string& out, clock::time_point deadline);

    // Waits for the child to end, until deadline. At the deadline the child
    // and its helpers are ended and the verdict is timed_out. Once the child
    // has ended, its helpers are ended too (the run is over) and the pipes
    // are drained (bounded); every later call returns the same verdict.
    win32_child_end wait(clock::time_point deadline);
    // Ends the child and its helpers now; the verdict is timed_out unless the
    // child had ended already.
    win32_child_end end();
    // Whether the child has ended, without waiting or ending anything.
    bool has_ended() const;
    // Whether processes of its job other than the child itself still run
    // (its helpers, once it has ended and before wait() ends them).
    bool helpers_running() const;

    // What the child wrote to standard output (what read_output has not
    // taken) and to standard error, up to output_limit each.
    std::string take_output();
    std::string take_errors();
    // Bytes written beyond output_limit, not kept.
    uint64_t output_dropped() const;

    // The debugger texts that came since the last take, in order, each as
    // written (cut at diagnostic_limit bytes); and how many were not kept.
    std::vector<std::string> take_diagnostics();
    uint64_t diagnostics_dropped() const;
    // Every exception code the debug loop saw, first chance included (the
    // loader's first breakpoint excluded).
    std::vector<uint32_t> exceptions_seen() const;

    DWORD process_id() const { return pid_; }

private:
    struct pipe_reader {
        win32_child* owner = nullptr;
        HANDLE pipe = nullptr;
        HANDLE thread = nullptr;
        std::string kept;
        uint64_t dropped = 0;
        bool closed = false;
    };
    static DWORD WINAPI read_loop(void* reader);
    static DWORD WINAPI write_loop(void* child);
    static DWORD WINAPI debug_loop(void* child);

    bool create_process(std::string& error);
    void on_debug_string(const DEBUG_EVENT& event);
    void on_debug_text(const void* address, size_t length, bool wide);
    void keep_diagnostic(std::string text);
    win32_child_end finish(win32_child_end verdict);
    void end_job();
    void join(HANDLE& thread, clock::time_point deadline);

    win32_child_options options_;
    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    // The child's ends, closed in the parent once the child has them.
    HANDLE child_in_ = nullptr, child_out_ = nullptr, child_err_ = nullptr;

    mutable CRITICAL_SECTION lock_;
    CONDITION_VARIABLE changed_;

    pipe_reader out_, err_;

    HANDLE input_ = nullptr;
    HANDLE writer_ = nullptr;
    std::deque<std::string> queued_;
    bool input_closing_ = false;
    bool input_broken_ = false;

    HANDLE debugger_ = nullptr;
    HANDLE attached_ = nullptr;  // set by the debug loop once the child runs (or could not start)
    bool stop_debugging_ = false;
    std::string start_error_;
    uint32_t unhandled_ = 0;  // the exception code of a last-chance exception, 0 for none
    bool crashed_ = false;
    std::vector<std::string> diagnostics_;
    uint64_t diagnostics_dropped_ = 0;
    std::vector<uint32_t> exceptions_;

    win32_child_end verdict_;
    bool started_ = false;
};

// The command line for program and arguments, quoted so that the C runtime's
// argv of the child is exactly program, arguments.
std::string win32_command_line(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vorn_host
