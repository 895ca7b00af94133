// Windows: a child is a win32_child (CreateProcess, pipes, a job object of its
// own), its pipes the host's byte_pipe. Not run as a debuggee: the relay
// takes its module's diagnostics itself (diag_capture_win32.cpp), and an
// exception nothing handles ends it with the exception's code, which is the
// crash verdict (named by nt_status.h).
#include "isolation/child_process.h"

#include <windows.h>

#include <cstring>
#include <thread>

#include "platform/win32/win32_child.h"

namespace vorn_host {

namespace {

using milliseconds = std::chrono::milliseconds;

class win32_process : public child_process {
public:
    // Its standard error is read by an output_capture, or kept by the
    // win32_child (bounded) and dropped with it: never passed on raw.
    explicit win32_process(std::shared_ptr<win32_child> child) : child_(std::move(child)) {}
    ~win32_process() override { end_group(); }

    bool running() override {
        if (!child_->has_ended()) return true;
        settle();
        return false;
    }

    bool wait_until(clock::time_point deadline) override {
        auto pause = std::chrono::microseconds(50);
        while (running()) {
            if (clock::now() >= deadline) return false;
            std::this_thread::sleep_for(pause);
            if (pause < milliseconds(5)) pause *= 2;
        }
        return true;
    }

    bool left_processes() override {
        running();
        return helpers_left_;
    }

    void end_group() override {
        if (!ended_) {
            if (!child_->has_ended()) child_->end();
            settle();
        }
    }

    ending how() const override { return how_; }

private:
    // Once the child has ended: whether it left helpers, and its verdict
    // (which ends the helpers).
    void settle() {
        if (ended_) return;
        ended_ = true;
        helpers_left_ = child_->helpers_running();
        const win32_child_end verdict = child_->wait(clock::now() + milliseconds(2000));
        how_.exited = true;
        how_.code = static_cast<int>(verdict.code);
    }

    std::shared_ptr<win32_child> child_;
    bool ended_ = false;
    bool helpers_left_ = false;
    ending how_;
};

// The host's end of the child's standard input and output.
class child_pipe : public byte_pipe {
public:
    explicit child_pipe(std::shared_ptr<win32_child> child) : child_(std::move(child)) {}

    result write(const uint8_t* data, size_t size, const clock::time_point*) override {
        // Queued; the child's writer thread passes it on.
        return child_->write_input(data, size) ? result::done : result::closed;
    }

    result read(uint8_t* into, size_t size, size_t& got, const clock::time_point* deadline) override {
        got = 0;
        while (taken_ == waiting_.size()) {
            waiting_.clear();
            taken_ = 0;
            const clock::time_point until = deadline ? *deadline : clock::now() + std::chrono::seconds(1);
            if (!child_->read_output(waiting_, until)) {
                if (clock::now() >= until) {
                    if (deadline) return result::timed_out;
                    continue;
                }
                return result::closed;
            }
        }
        got = std::min(size, waiting_.size() - taken_);
        std::memcpy(into, waiting_.data() + taken_, got);
        taken_ += got;
        return result::done;
    }

private:
    std::shared_ptr<win32_child> child_;
    std::string waiting_;  // read from the child, not yet taken
    size_t taken_ = 0;
};

// The child's standard error, as win32_child's reader thread keeps it. A
// text the child wrote just before a take may still be on its way through
// that thread; it comes with the next take.
class child_errors : public output_capture {
public:
    explicit child_errors(std::shared_ptr<win32_child> child) : child_(std::move(child)) {}

protected:
    void collect() override {
        const std::string text = child_->take_errors();
        if (!text.empty()) add(err, text.data(), text.size());
    }

private:
    std::shared_ptr<win32_child> child_;
};

}  // namespace

std::unique_ptr<child_process> start_child(const std::string& program, const std::vector<std::string>&, int,
                                           std::string& error, std::unique_ptr<output_capture>*) {
    error = "cannot start " + program + ": a child on a shared-memory channel is not made on Windows";
    return nullptr;
}

piped_child start_piped_child(const std::string& program, const std::vector<std::string>& args, std::string& error,
                              bool capture) {
    piped_child started;
    auto child = std::make_shared<win32_child>();
    win32_child_options options;
    options.program = program;
    options.arguments = args;
    // Room for the largest message the channel carries, and more.
    options.output_limit = 80u << 20;
    if (!child->start(options, error)) return started;
    started.pipe.reset(new child_pipe(child));
    started.process.reset(new win32_process(child));
    if (capture) started.output.reset(new child_errors(child));
    return started;
}

std::string program_beside_self(const std::string& name) {
    char self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) return name;
    std::string path(self, length);
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

}  // namespace vorn_host
