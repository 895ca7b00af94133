// recording_host: a host for tests, standing where the panel host stands.
//
// It is the vorn_client_callback a script is constructed with. It
//   - records every host command text the script sends (kind 0), in order;
//   - answers each command with a scripted reply: a text, or null (the
//     default); every reply is a fresh buffer the host allocates itself;
//   - keeps the ledger of replies and fails the running test (ADD_FAILURE)
//     when the script hands back (kind 5)
//       * a pointer the host never gave out, or null,
//       * a reply a second time,
//       * a reply it must leave alone: those to PS, CE, CD, TP, IW, IR, IP, AS;
//     and, at checkLedger() or destruction, for every reply to TG, SD or XI
//     that was never handed back;
//   - fails the test on a null command text or a kind other than 0 and 5.
// Replies stay allocated until the host is destroyed (so every pointer it gives
// out is distinct); a reply handed back is overwritten with '#' at once, so a
// script that reads a reply after handing it back reads garbage.
//
// It also drives a script attached with attach(): info(), button() and
// command() build the records the real host would and call the script's
// callback with kinds 1, 2 and 3.
//
// Destroy the script before its host: the script's destructor sends "AS".
//
//   vorn_test::recording_host host;
//   host.reply("SD 'main'", "12 0");          // exact command text
//   host.replyPrefix("TG", "value=1");        // any command starting "TG"
//   my_script* script = new my_script(&host, "D:/pnl");
//   host.attach(script);
//   host.command("instance=main");            // kind 3, reply released with kind 5
//   host.info(12, 5, "1");                    // kind 1
//   host.button("1", "press");                // kind 2
//   EXPECT_EQ(host.sent(), (std::vector<std::string>{"SD 'main'", ...}));
//   delete script;                            // sends "AS"
//   EXPECT_EQ(host.last(), "AS");
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parsedCommand.h"
#include "vorn_client_callback.h"
#include "vorn_host_records.h"
#include "vorn_protocol.h"

namespace vorn_test {

// An info record laid out as the host lays it out, the value stored inline.
// Reserved fields hold a filler pattern. Valid while the object lives.
class info_record {
public:
    // value: copied; null stores the empty text.
    info_record(int32_t device, int32_t index, const char* value) {
        const std::size_t length = value != nullptr ? std::strlen(value) : 0;
        const std::size_t size = offsetof(vorn_info_record, value) + length + 1;
        storage_.assign(size < sizeof(vorn_info_record) ? sizeof(vorn_info_record) : size, 0);
        vorn_info_record* record = get();
        record->device = device;
        record->reserved0 = 0x7e7e7e7e;
        record->index = index;
        record->reserved1 = 0x7e7e7e7e;
        if (length != 0) std::memcpy(record->value, value, length);
        record->value[length] = '\0';
    }
    info_record(const info_record&) = delete;
    info_record& operator=(const info_record&) = delete;

    vorn_info_record* get() { return reinterpret_cast<vorn_info_record*>(storage_.data()); }

private:
    std::vector<unsigned char> storage_;  // operator new: aligned for the record
};

// A button record with its id text and its message parsed into a
// parsedCommand, as the host builds them. Valid while the object lives. The
// fields of `record` are public, so a test can null the id or message pointer.
class button_record {
public:
    // id: copied; null leaves the id pointer null. message: copied and parsed
    // (null parses as the empty command; the message pointer is still set).
    button_record(const char* id, const char* message) : id_(id != nullptr ? id : "") {
        std::memset(&record, 0, sizeof record);
        for (int32_t& word : record.reserved) word = 0x7e7e7e7e;
        record.id = id != nullptr ? id_.c_str() : nullptr;
        message_.build(message);
        record.message = &message_;
    }
    ~button_record() { message_.release(); }
    button_record(const button_record&) = delete;
    button_record& operator=(const button_record&) = delete;

    vorn_button_record* get() { return &record; }
    const parsedCommand& message() const { return message_; }

    vorn_button_record record;

private:
    std::string id_;
    parsedCommand message_;
};

class recording_host : public vorn_client_callback {
public:
    recording_host() = default;
    ~recording_host() override {
        checkLedger();
        for (const given& reply : given_) std::free(reply.buffer);
    }
    recording_host(const recording_host&) = delete;
    recording_host& operator=(const recording_host&) = delete;

    // ----- Scripted replies. An exact text wins over a prefix; among prefixes
    // the longest that matches wins. Later calls replace earlier ones for the
    // same text. text null: the host answers null.

    void reply(const std::string& command, const char* text) { exact_[command] = make(text); }
    void replyPrefix(const std::string& prefix, const char* text) { prefix_[prefix] = make(text); }
    void clearReplies() {
        exact_.clear();
        prefix_.clear();
    }

    // ----- What the script sent (kind 0), in order.

    const std::vector<std::string>& sent() const { return sent_; }
    // The commands starting with prefix, in order.
    std::vector<std::string> sentWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& text : sent_)
            if (text.compare(0, prefix.size(), prefix) == 0) out.push_back(text);
        return out;
    }
    // The last command sent, or "" when none.
    std::string last() const { return sent_.empty() ? std::string() : sent_.back(); }
    // Forgets the commands sent so far (not the ledger).
    void clearSent() { sent_.clear(); }

    // ----- The ledger.

    // The commands whose replies were handed back (kind 5), in order.
    const std::vector<std::string>& handedBack() const { return handedBack_; }
    // How many replies to TG, SD or XI are given out and not yet handed back.
    std::size_t outstanding() const {
        std::size_t count = 0;
        for (const given& reply : given_)
            if (reply.mustHandBack && !reply.handedBack) ++count;
        return count;
    }
    // Fails the test once for each reply to TG, SD or XI not yet handed back.
    void checkLedger() {
        for (given& reply : given_) {
            if (reply.mustHandBack && !reply.handedBack && !reply.reported) {
                reply.reported = true;
                ADD_FAILURE() << "the reply to \"" << reply.command << "\" was never handed back";
            }
        }
    }

    // ----- Driving a script.

    // The script info(), button() and command() call; borrowed, not deleted.
    void attach(vorn_client_callback* script) { script_ = script; }

    // Kind 1 with a fresh info record; returns what callback returned.
    void* info(int32_t device, int32_t index, const char* value) {
        info_record record(device, index, value);
        return deliver(record.get(), vorn_kind_info);
    }
    // Kind 2 with a fresh button record (see button_record); returns what
    // callback returned.
    void* button(const char* id, const char* message) {
        button_record record(id, message);
        return deliver(record.get(), vorn_kind_button);
    }
    // Kind 3 with a copy of text (null passes null). A returned buffer is
    // copied, handed back to the script with kind 5, and its text returned;
    // nullopt when the script returned null. Fails the test when the script
    // changed the text it was given.
    std::optional<std::string> command(const char* text) {
        if (script_ == nullptr) {
            ADD_FAILURE() << "recording_host: no script attached";
            return std::nullopt;
        }
        void* result = nullptr;
        if (text == nullptr) {
            result = script_->callback(nullptr, vorn_kind_script);
        } else {
            std::vector<char> copy(text, text + std::strlen(text) + 1);
            result = script_->callback(copy.data(), vorn_kind_script);
            EXPECT_STREQ(copy.data(), text) << "the script changed the host's command text";
        }
        if (result == nullptr) return std::nullopt;
        std::string reply(static_cast<const char*>(result));
        script_->callback(result, vorn_kind_release);
        return reply;
    }

    // ----- The host's side of the boundary.

    void* callback(void* data, int32_t kind) override {
        if (kind == vorn_kind_command) return onCommand(data);
        if (kind == vorn_kind_release) {
            onRelease(data);
            return nullptr;
        }
        ADD_FAILURE() << "the script called its host with kind " << kind;
        return nullptr;
    }

private:
    struct given {
        std::string command;
        char* buffer;
        bool mustHandBack;
        bool mustNotHandBack;
        bool handedBack;
        bool reported;
    };

    static std::optional<std::string> make(const char* text) {
        return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    }

    const std::optional<std::string>* find(const std::string& text) const {
        auto exact = exact_.find(text);
        if (exact != exact_.end()) return &exact->second;
        const std::optional<std::string>* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& entry : prefix_) {
            if (text.compare(0, entry.first.size(), entry.first) == 0 &&
                (best == nullptr || entry.first.size() > bestLength)) {
                best = &entry.second;
                bestLength = entry.first.size();
            }
        }
        return best;
    }

    void* onCommand(void* data) {
        if (data == nullptr) {
            ADD_FAILURE() << "the script sent a null command text";
            return nullptr;
        }
        const std::string text(static_cast<const char*>(data));
        sent_.push_back(text);
        const std::optional<std::string>* scripted = find(text);
        if (scripted == nullptr || !scripted->has_value()) return nullptr;
        const std::string& replyText = **scripted;
        char* buffer = static_cast<char*>(std::malloc(replyText.size() + 1));
        std::memcpy(buffer, replyText.c_str(), replyText.size() + 1);
        const bool comesBack = vorn_reply_comes_back(text.c_str());
        given_.push_back(given{text, buffer, comesBack, !comesBack, false, false});
        return buffer;
    }

    void onRelease(void* data) {
        if (data == nullptr) {
            ADD_FAILURE() << "the script handed back a null reply";
            return;
        }
        for (given& reply : given_) {
            if (reply.buffer != data) continue;
            if (reply.handedBack) {
                ADD_FAILURE() << "the reply to \"" << reply.command << "\" was handed back twice";
                return;
            }
            if (reply.mustNotHandBack)
                ADD_FAILURE() << "the reply to \"" << reply.command << "\" must not be handed back";
            reply.handedBack = true;
            handedBack_.push_back(reply.command);
            std::memset(reply.buffer, '#', std::strlen(reply.buffer));
            return;
        }
        ADD_FAILURE() << "the script handed back a pointer its host never gave out";
    }

    void* deliver(void* record, int32_t kind) {
        if (script_ == nullptr) {
            ADD_FAILURE() << "recording_host: no script attached";
            return nullptr;
        }
        return script_->callback(record, kind);
    }

    std::map<std::string, std::optional<std::string>> exact_;
    std::map<std::string, std::optional<std::string>> prefix_;
    std::vector<std::string> sent_;
    std::vector<std::string> handedBack_;
    std::vector<given> given_;
    vorn_client_callback* script_ = nullptr;
};

}  // namespace vorn_test
