// The stream from a child process that plays a scenario to the parent that
// reports it: every event of the child's session, as frames on a
// pipe, so that the parent keeps everything up to the moment a component ends
// the child.
//
// A frame is a 32-bit length (of what follows), a type byte, then the fields:
// texts as a 32-bit length and the bytes, integers as 64-bit, flags as a byte,
// all in the machine's own byte order (both ends are the same program).
#pragma once

#include <cstdint>
#include <string>

#include "session/events.h"

namespace vorn_host {

enum class frame : uint8_t {
    begin = 1,
    begin_step,
    call,
    returned,
    command,
    release,
    diagnostics,
    note,
    warning,
    fault,
    expectation,
    show_panels,
    show_devices,
    end,
    load_failed,  // the child could not load the module: a status and the message
};

// The child's end: an observer that writes frames to a file descriptor.
// Frames gather in a buffer that goes out at every call into the component,
// at the end of the scenario and at flush().
class wire_writer : public event_observer {
public:
    // fd: borrowed, open for writing. detail false leaves out what only a
    // full transcript or a report shows (returns, commands, hand-backs,
    // diagnostics, notes, warnings); steps, calls, faults, expectations and
    // results always go.
    wire_writer(int fd, bool detail) : fd_(fd), detail_(detail) {}
    ~wire_writer() override { flush(); }

    void on(const event& e) override;
    void flush();

    // The module could not be loaded (a module::status and the message).
    void load_failed(int status, const std::string& message);

private:
    void begin(const ev::began& e);
    void call(const delivery& what);
    void command(const ev::command_sent& c);
    void text_frame(frame type, const std::string& text);
    void expectation(const ev::expectation& x);
    void show_panels(const panel_model& panels, const std::string& only);
    void show_devices(const device_model& devices);
    void end(const session_summary& summary);
    void open(frame type);
    void close();
    void put(const std::string& text);
    void put(int64_t number);
    void put_flag(bool flag);

    int fd_;
    bool detail_;
    std::string out_;
    size_t frame_start_ = 0;
};

// The parent's end: takes the bytes as they come and replays each whole
// frame as an event. The end of a scenario is held back (the child may
// still die while its module is unloaded): ended() and summary() give it.
class wire_reader {
public:
    // to: borrowed; must outlive the reader.
    explicit wire_reader(event_observer& to) : to_(to) {}

    // Feeds bytes; false when a frame is damaged (the rest is ignored).
    bool feed(const char* data, size_t size);

    // Progress seen so far: steps begun and calls made (a hanging call makes
    // none).
    uint64_t progress() const { return progress_; }
    // The last call into the component, as the transcript describes it, and
    // whether it had returned.
    const std::string& last_call() const { return last_call_; }
    bool in_call() const { return in_call_; }

    bool began() const { return began_; }
    bool ended() const { return ended_; }
    const session_summary& summary() const { return summary_; }
    bool load_failed() const { return load_status_ != 0; }
    int load_status() const { return load_status_; }
    const std::string& load_error() const { return load_error_; }

private:
    bool dispatch(const std::string& payload);

    event_observer& to_;
    std::string pending_;
    bool damaged_ = false;
    uint64_t progress_ = 0;
    std::string last_call_;
    bool in_call_ = false;
    bool began_ = false;
    bool ended_ = false;
    session_summary summary_;
    int load_status_ = 0;
    std::string load_error_;
};

}  // namespace vorn_host
