// The stream from a child process that plays a scenario to the parent that
// reports it: every listener call of the child's session, as frames on a
// pipe, so that the parent keeps everything up to the moment a component ends
// the child.
//
// A frame is a 32-bit length (of what follows), a type byte, then the fields:
// texts as a 32-bit length and the bytes, integers as 64-bit, flags as a byte,
// all in the machine's own byte order (both ends are the same program).
#pragma once

#include <cstdint>
#include <string>

#include "session/session_listener.h"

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

// The child's end: a listener that writes frames to a file descriptor.
// Frames gather in a buffer that goes out at flush() (the session flushes
// before every call into the component) and at the end of the scenario.
class wire_writer : public session_listener {
public:
    // fd: borrowed, open for writing. detail false leaves out what only a
    // full transcript or a report shows (returns, commands, hand-backs,
    // diagnostics, notes, warnings); steps, calls, faults, expectations and
    // results always go.
    wire_writer(int fd, bool detail) : fd_(fd), detail_(detail) {}
    ~wire_writer() override { flush(); }

    void begin(const std::string& file, const session_config& config) override;
    void begin_step(const step& s) override;
    void call(const delivery& what) override;
    void returned(const std::string& what) override;
    void command(const std::string& text, const char* reply, const std::string& note) override;
    void release(const std::string& what) override;
    void diagnostics(const std::string& text) override;
    void note(const std::string& text) override;
    void warning(const std::string& text) override;
    void fault(const std::string& where, const std::string& message) override;
    void expectation(const step& s, bool held, const std::string& where, const std::string& detail) override;
    void show_panels(const panel_model& panels, const std::string& only) override;
    void show_devices(const device_model& devices) override;
    void end(const session_summary& summary) override;
    void flush() override;

    // The module could not be loaded (a module::status and the message).
    void load_failed(int status, const std::string& message);

private:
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
// frame on a listener. The end of a scenario is held back (the child may
// still die while its module is unloaded): ended() and summary() give it.
class wire_reader {
public:
    explicit wire_reader(session_listener& to) : to_(to) {}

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

    session_listener& to_;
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
