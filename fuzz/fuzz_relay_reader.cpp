// The relay protocol from vorn-host's side: whatever a child process sends
// back, the host's relay endpoint must end in an answer or a verdict, never
// in a crash, a hang or an unchecked value.
//
// The input is a run of messages, each a 32-bit little-endian length and its
// bytes, played as the child's answers to a fixed run of requests: load the
// module, create a script, deliver notifications of each form, hand back
// any buffer, delete the script, unload. When the messages run out, the
// child has gone.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "relay/relay_endpoint.h"
#include "isolation/child_process.h"
#include "relay/channel.h"

using namespace vorn_host;

namespace {

// Hands out the input's messages one by one, whatever was sent.
class scripted_channel : public relay::channel {
public:
    scripted_channel(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool send(const std::vector<uint8_t>& message) override { return message.size() <= relay::message_limit; }
    wait_result receive(std::vector<uint8_t>& message, const clock::time_point*, const std::function<bool()>&) override {
        if (size_ - pos_ < 4) return wait_result::gone;
        uint32_t length = 0;
        std::memcpy(&length, data_ + pos_, 4);
        pos_ += 4;
        if (length > size_ - pos_) length = static_cast<uint32_t>(size_ - pos_);
        message.assign(data_ + pos_, data_ + pos_ + length);
        pos_ += length;
        return wait_result::message;
    }
    bool exhausted() const { return size_ - pos_ < 4; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class scripted_child : public child_process {
public:
    explicit scripted_child(const scripted_channel& ch) : ch_(ch) {}
    bool running() override { return !ch_.exhausted(); }
    bool wait_until(clock::time_point) override { return true; }
    bool left_processes() override { return false; }
    void end_group() override {}
    ending how() const override { return ending{true, 0, 0}; }

private:
    const scripted_channel& ch_;
};

// Answers every command with a reply, so that replies and tokens flow.
class replying_host : public host_side {
public:
    host_answer answer_host_call(const host_call& call) override {
        host_answer a;
        if (call.kind == 0 && call.form == host_call::form_kind::text) {
            a.has_reply = true;
            a.text = "reply";
            a.token = ++token_;
        }
        return a;
    }

private:
    uint64_t token_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* ch = new scripted_channel(data, size);
    std::unique_ptr<relay::channel> owned(ch);
    std::unique_ptr<child_process> child(new scripted_child(*ch));
    relay_endpoint::settings s;
    s.module = "fuzzed.so";
    s.timeout = 1;
    relay_endpoint relay(s, std::move(owned), std::move(child));
    replying_host host;
    relay.attach(host);
    if (!relay.load()) return 0;
    bool made = false;
    std::string diagnostics;
    if (!relay.create("panels", "factory", made, diagnostics)) return 0;
    const notification::form_kind forms[] = {notification::form_kind::info, notification::form_kind::button,
                                             notification::form_kind::text, notification::form_kind::word,
                                             notification::form_kind::null};
    for (notification::form_kind form : forms) {
        notification n;
        n.kind = form == notification::form_kind::text ? 3 : 1;
        n.form = form;
        n.text = "go";
        call_result r;
        if (!relay.notify(n, "a call", r)) return 0;
        if (r.form == call_result::form_kind::buffer) {
            call_result again;
            if (!relay.hand_back(r.buffer, "kind 5", again)) return 0;
        }
    }
    relay.forget_replies();
    if (!relay.destroy("delete the script", diagnostics)) return 0;
    std::string warning;
    relay.close(warning);
    return 0;
}
