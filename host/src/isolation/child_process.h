// isolation/: runs in child processes, their time limits and their verdicts.
//
// A child process in a process group of its own, so that it can be ended
// together with every process it started, with every wait bounded.
//
// POSIX: child_process_posix.cpp (posix_spawn, process groups, waitpid).
// Windows: child_process_win32.cpp (CreateProcess, job objects).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "isolation/byte_pipe.h"
#include "isolation/output_capture.h"

namespace vorn_host {

class child_process {
public:
    using clock = std::chrono::steady_clock;
    struct ending {
        bool exited = false;  // ended by exit (code), else by a signal (signal)
        int code = 0;
        int signal = 0;
    };

    virtual ~child_process() = default;
    // Whether it still runs (an ended child is reaped here).
    virtual bool running() = 0;
    // Waits until it ends; false when deadline came first.
    virtual bool wait_until(clock::time_point deadline) = 0;
    // Whether processes it started outlive it (ask once it has ended).
    virtual bool left_processes() = 0;
    // Ends its whole process group at once and reaps it (bounded).
    virtual void end_group() = 0;
    // How it ended (once running() is false).
    virtual ending how() const = 0;
    // Sends it a signal (POSIX; false where there are none, or when it has
    // ended).
    virtual bool send_signal(int signal) {
        (void)signal;
        return false;
    }
};

// Starts program with args in a new process group, standard input from
// nowhere, and the descriptor handle as descriptor 3 (handle: taken, closed
// here). Its standard output and error go to the host's standard error, or,
// with output given, to pipes read by a capture set there. Null on failure,
// with error telling why.
std::unique_ptr<child_process> start_child(const std::string& program, const std::vector<std::string>& args,
                                           int handle, std::string& error,
                                           std::unique_ptr<output_capture>* output = nullptr);

// A child started on pipes: its standard input and output are the pipe's
// two directions, its standard error the host's on POSIX and dropped on
// Windows (or, with capture, captured).
struct piped_child {
    std::unique_ptr<child_process> process;  // null when it did not start
    std::unique_ptr<byte_pipe> pipe;         // the host's end of both pipes
    std::unique_ptr<output_capture> output;  // its standard error, when asked for
};

// Starts program with args in a new process group (POSIX) or a job object
// of its own (Windows), on pipes; with capture, its standard error goes to a
// pipe read by piped_child::output. On failure process is null and error
// says why, naming the program.
piped_child start_piped_child(const std::string& program, const std::vector<std::string>& args, std::string& error,
                              bool capture = false);

// POSIX: starts program with args in a new process group with nothing on its
// standard input and its standard output and error discarded (a helper
// whose words are not the run's, such as wine making its prefix). Null on
// failure, with error telling why.
std::unique_ptr<child_process> start_quiet_child(const std::string& program, const std::vector<std::string>& args,
                                                 std::string& error);

// The file name of a program installed beside the running one.
std::string program_beside_self(const std::string& name);

}  // namespace vorn_host
