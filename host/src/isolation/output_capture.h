// What a child process writes to its standard output and standard error,
// read by the host as it comes, never passed on raw.
//
// The host reads the child's output pipes on a thread of its own, so a child
// that writes a flood never waits on the host for more than a read; of each
// stream it keeps at most kept_limit bytes between two takes, and counts the
// rest. take() reads what the pipes hold at that moment first, so that
// everything the child wrote before the call to take() began is in it.
//
// The relay writes load_mark on its standard error just before it loads its
// module: what came on standard error before the mark (a launcher's start-up
// messages, the relay's own complaints) is not the module's and is kept
// apart, for before_load().
//
// POSIX: output_capture_posix.cpp (pipes and a poll thread). Windows: the
// standard-error pipe of a win32_child (child_process_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vorn_host {

// Output read at one point: [0] standard output, [1] standard error.
struct captured_output {
    std::string text[2];
    uint64_t cut[2] = {0, 0};  // bytes written beyond kept_limit, not kept
    bool empty() const { return text[0].empty() && text[1].empty() && cut[0] == 0 && cut[1] == 0; }
};

class output_capture {
public:
    enum stream { out = 0, err = 1 };
    static constexpr size_t kept_limit = 64u << 10;
    // Written by the relay, on its standard error, before it loads the
    // module. No line end: a C runtime's text mode would change it.
    static constexpr char load_mark[] = "\x1evorn-relay: loading the module\x1e";

    output_capture() = default;
    virtual ~output_capture() = default;
    output_capture(const output_capture&) = delete;
    output_capture& operator=(const output_capture&) = delete;

    // What the child wrote since the last take (the module's only: nothing
    // from before the load mark).
    captured_output take();
    // What the child wrote on standard error before the load mark (all of
    // it, while no mark came), at most kept_limit bytes, with a note of what
    // was cut.
    std::string before_load();

protected:
    // Reads, without waiting, what the pipes hold now and gives it to add().
    // Called with lock_ held.
    virtual void collect() = 0;
    // Bytes read from a stream; called with lock_ held.
    void add(stream s, const char* data, size_t size);

    std::mutex lock_;

private:
    void keep(stream s, const char* data, size_t size);

    captured_output taken_;
    bool loaded_ = false;      // the load mark came
    std::string early_;        // standard error before the mark, kept
    uint64_t early_cut_ = 0;
    std::string unmatched_;    // the last bytes before the mark that may begin it
};

// POSIX (output_capture_posix.cpp): reads the host's ends of a child's
// output pipes (out_fd: standard output, -1 for none; err_fd: standard
// error), both taken and closed with the capture. Null when the reading thread cannot be started.
std::unique_ptr<output_capture> capture_pipes(int out_fd, int err_fd);

}  // namespace vorn_host
