#include "relay/relay_loop.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "boundary/component_driver.h"
#include "boundary/loader.h"
#include "isolation/output_capture.h"
#include "relay/protocol.h"
#include "util/spin_lock.h"

namespace vorn_host {
namespace relay {

namespace {

class relay_server : public host_link {
public:
    relay_server(channel& ch, const std::function<bool()>& parent_there, const std::function<bool()>& end_helpers)
        : ch_(ch), parent_there_(parent_there), end_helpers_(end_helpers) {}

    int run() {
        std::vector<uint8_t> message;
        while (true) {
            channel::wait_result got = ch_.receive(message, nullptr, parent_there_);
            if (got != channel::wait_result::message) return got == channel::wait_result::gone ? relay_parent_gone : relay_bad_request;
            reader in(message.data(), message.size());
            frame f;
            while (in.next(f)) {
                if (f.type == frame_type::unload) {
                    driver_.reset();
                    component_.reset();
                    out_.closed(end_helpers_ && end_helpers_());
                    send();
                    return relay_done;
                }
                if (!serve_one(f)) return relay_bad_request;
            }
            if (!in.error().empty()) return relay_bad_request;
            if (!out_.empty() && !send()) return relay_channel_lost;
        }
    }

    host_answer answer_host_call(const host_call& call) override {
        host_answer none;
        if (failed_) return none;
        if (call.outside) {
            // Outside any call or from another thread: from any of the
            // module's threads, at any time. Told with the next message,
            // before its own frames; answered null.
            spin_hold hold(others_lock_);
            others_.diagnostics(call.diagnostics);
            others_.host_call(call);
            return none;
        }
        out_.diagnostics(call.diagnostics);
        out_.host_call(call);
        if (!send()) return fail();
        std::vector<uint8_t> message;
        if (ch_.receive(message, nullptr, parent_there_) != channel::wait_result::message) return fail();
        reader in(message.data(), message.size());
        frame f;
        if (!in.next(f) || f.type != frame_type::answer || !in.at_end()) return fail();
        return f.answer;
    }

private:
    host_answer fail() {
        failed_ = true;
        return host_answer();
    }

    // What the module wrote through the C runtime reaches vorn-host's
    // capture before the message that follows it. Standard error too: the
    // Windows C runtime (msvcrt.dll, which a DLL shares with vorn-relay.exe)
    // buffers it as well when it is a pipe.
    static void flush_module_output() {
        std::fflush(stdout);
        std::fflush(stderr);
    }

    bool send() {
        flush_module_output();
        std::vector<uint8_t> joined;
        const std::vector<uint8_t>* bytes = &out_.bytes();
        {
            spin_hold hold(others_lock_);
            if (!others_.empty()) {
                joined = others_.bytes();
                joined.insert(joined.end(), out_.bytes().begin(), out_.bytes().end());
                others_.clear();
                bytes = &joined;
            }
        }
        const bool sent = ch_.send(*bytes);
        out_.clear();
        return sent;
    }

    bool serve_one(const frame& f) {
        switch (f.type) {
        case frame_type::load: {
            load_answer a;
            // Everything on standard error before this is not the module's.
            std::fputs(output_capture::load_mark, stderr);
            std::fflush(stderr);
            component_.reset(new module());
            const module::status status = component_->load(f.text);
            if (status != module::loaded) {
                a.status = static_cast<uint8_t>(status);
                // The error is read before the module that holds it is deleted. A failed load is
                // still a served request: the parent gets the status, and a later create is
                // refused because there is no driver.
                a.message = component_->error();
                component_.reset();
            } else {
                driver_.reset(new component_driver(component_->factory(), *this));
            }
            out_.loaded(a);
            return true;
        }
        case frame_type::create: {
            if (!driver_) return false;
            std::string diagnostics;
            const bool made = driver_->create(f.text, diagnostics);
            out_.diagnostics(diagnostics);
            out_.created(made);
            return !failed_;
        }
        case frame_type::notify:
        case frame_type::hand_back: {
            if (!driver_) return false;
            call_result r = f.type == frame_type::notify ? driver_->notify(f.note) : driver_->hand_back(f.number);
            out_.diagnostics(r.diagnostics);
            out_.returned(r);
            return !failed_;
        }
        case frame_type::destroy: {
            if (!driver_) return false;
            std::string diagnostics;
            driver_->destroy(diagnostics);
            out_.diagnostics(diagnostics);
            out_.destroyed();
            return !failed_;
        }
        case frame_type::hold_capture:
            if (driver_) driver_->hold_capture();
            return true;
        case frame_type::forget_replies:
            if (driver_) driver_->forget_replies();
            return true;
        default: return false;  // an answer out of turn, or a frame of the relay's own
        }
    }

    channel& ch_;
    const std::function<bool()>& parent_there_;
    const std::function<bool()>& end_helpers_;
    std::unique_ptr<module> component_;
    std::unique_ptr<component_driver> driver_;
    writer out_;
    // Host calls outside any call or from another thread, for the next
    // message (any thread of the module's may add them).
    spin_lock others_lock_;
    writer others_;
    bool failed_ = false;
};

}  // namespace

int answer_parent(channel& to_parent, const std::function<bool()>& parent_there,
                  const std::function<bool()>& end_helpers) {
    relay_server server(to_parent, parent_there, end_helpers);
    return server.run();
}

}  // namespace relay
}  // namespace vorn_host
