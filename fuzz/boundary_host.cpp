/*
 * Plays the host's side of the script boundary and aborts on the first broken rule. The methods
 * that notify build heap data, pass it through deliver() to the script, check the result, and then
 * call endOfCall(). While the script runs it may call back into callback(), which answers commands
 * from the queued and sticky replies and records each non-null one in live_ until it is handed
 * back or swept. inCall_ marks the time in which such calls are legal, and asSeen_ marks the end
 * of a script's commands.
 */
#include "boundary_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parsedCommand.h"
#include "vorn_button_message.h"
#include "vorn_host_records.h"
#include "vorn_protocol.h"

namespace vorn_fuzz {

namespace {

// The block is exactly size() + 1 bytes, so "abc" takes 4 and a read past the NUL leaves the
// allocation. The caller owns it and releases it with free().
char* copyText(const std::string& text) {
    char* block = static_cast<char*>(std::malloc(text.size() + 1));
    if (block == nullptr) fault("the host ran out of memory");
    std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

// The host's parse of a button message into the parsedCommand layout
// (vorn_button_message.h). Unset fields point at the host's own empty text.
const char hostEmpty[1] = {'\0'};

parsedCommand* hostParse(const std::string& text) {
    parsedCommand* command = static_cast<parsedCommand*>(std::calloc(1, sizeof(parsedCommand)));
    if (command == nullptr) fault("the host ran out of memory");
    // An empty message passes null instead of a one-byte copy, matching parsedCommand::build,
    // which leaves buffer null for length 0.
    vorn_split_button_message(command, text.empty() ? nullptr : copyText(text), hostEmpty);
    return command;
}

void freeParse(parsedCommand* command) {
    if (command == nullptr) return;
    std::free(command->buffer);
    std::free(command);
}

}  // namespace

// Never returns, so callers go on without a null check or return statement of their own;
// callback() ends in it for that reason.
void fault(const std::string& what) {
    std::fprintf(stderr, "\nboundary fault: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

boundary_host::boundary_host(vorn_factory_fn factory, host_options options)
    : factory_(factory), options_(options) {}

boundary_host::~boundary_host() {
    destroy();
    for (auto& entry : live_) std::free(entry.first);
}

// A stored nullopt is still an entry: it answers null for that code and keeps the "*" reply from
// being used.
void boundary_host::setReply(const std::string& code, std::optional<std::string> text) {
    sticky_[code] = std::move(text);
}

void boundary_host::queueReply(const std::string& code, std::optional<std::string> text) {
    queued_[code].push_back(std::move(text));
}

void boundary_host::clearReplies() {
    sticky_.clear();
    queued_.clear();
}

// The old script must go first, because destroy() still reads asSeen_, which is then reset for the
// new one. inCall_ covers the factory since a script may send commands from its constructor.
// endOfCall() runs before the null test, so replies given to a factory that returns null are
// settled too.
bool boundary_host::create(const char* path) {
    destroy();
    asSeen_ = false;
    inCall_ = true;
    script_ = factory_(this, path);
    inCall_ = false;
    endOfCall("the factory");
    if (script_ == nullptr) return false;
    ++counts_.scripts;
    if (asSeen_) fault("the script sent AS while being created");
    return true;
}

// inCall_ is set around the delete because the destructor is where the script sends "AS". asSeen_
// can be judged only after it has finished.
void boundary_host::destroy() {
    if (script_ == nullptr) return;
    vorn_client_callback* script = script_;
    inCall_ = true;
    delete script;  // through the interface's virtual destructor
    inCall_ = false;
    script_ = nullptr;
    endOfCall("the destructor");
    if (!asSeen_) fault("the script was deleted without sending AS");
}

// Without a script this returns null and counts nothing, so the callers' result checks pass. The
// caller must still run endOfCall() after it.
void* boundary_host::deliver(void* data, std::int32_t kind) {
    if (script_ == nullptr) return nullptr;
    ++counts_.notifications;
    inCall_ = true;
    void* result = script_->callback(data, kind);
    inCall_ = false;
    return result;
}

void boundary_host::endOfCall(const char* what) {
    // Every reply still out was either read and not handed back (a fault) or
    // must be left alone; the latter are the host's to free now.
    for (auto it = live_.begin(); it != live_.end();) {
        if (it->second.mustHandBack)
            fault(std::string("the reply to \"") + it->second.command + "\" was not handed back by the end of " +
                  what);
        std::free(it->first);
        it = live_.erase(it);
    }
}

void boundary_host::info(std::int32_t device, std::int32_t index, const std::string& value) {
    // The value is the record's variable tail: 3 characters need its offset plus 4 bytes. The size
    // is never below the full struct, so short values still leave a complete record.
    std::size_t size = offsetof(vorn_info_record, value) + value.size() + 1;
    if (size < sizeof(vorn_info_record)) size = sizeof(vorn_info_record);
    vorn_info_record* record = static_cast<vorn_info_record*>(std::calloc(1, size));
    if (record == nullptr) fault("the host ran out of memory");
    record->device = device;
    record->reserved0 = 0x7e7e7e7e;
    record->index = index;
    record->reserved1 = 0x7e7e7e7e;
    std::memcpy(record->value, value.c_str(), value.size() + 1);
    void* result = deliver(record, vorn_kind_info);
    if (result != nullptr) fault("kind 1 returned a non-null result");
    endOfCall("an info notification");
    std::free(record);
}

void boundary_host::infoNull() {
    if (deliver(nullptr, vorn_kind_info) != nullptr) fault("kind 1 (null) returned a non-null result");
    endOfCall("an info notification");
}

void boundary_host::button(const std::string* id, const std::string* message) {
    vorn_button_record* record = static_cast<vorn_button_record*>(std::calloc(1, sizeof(vorn_button_record)));
    if (record == nullptr) fault("the host ran out of memory");
    for (std::int32_t& word : record->reserved) word = 0x7e7e7e7e;
    char* idText = id != nullptr ? copyText(*id) : nullptr;
    parsedCommand* parsed = message != nullptr ? hostParse(*message) : nullptr;
    record->id = idText;
    record->message = parsed;
    void* result = deliver(record, vorn_kind_button);
    if (result != nullptr) fault("kind 2 returned a non-null result");
    endOfCall("a button notification");
    freeParse(parsed);
    std::free(idText);
    std::free(record);
}

void boundary_host::buttonNull() {
    if (deliver(nullptr, vorn_kind_button) != nullptr) fault("kind 2 (null) returned a non-null result");
    endOfCall("a button notification");
}

void boundary_host::command(const std::string* text) {
    char* copy = text != nullptr ? copyText(*text) : nullptr;
    void* result = deliver(copy, vorn_kind_script);
    if (copy != nullptr && std::strcmp(copy, text->c_str()) != 0)
        fault("the script changed the host's command text");
    // The result is not in live_, as the script allocated it; settling the host's replies first
    // does not touch it.
    endOfCall("a script command");
    std::free(copy);
    if (result == nullptr) return;
    if (options_.kind3AlwaysNull) fault("a script command returned a buffer from a component that answers null");
    // Reads the whole buffer: the sanitizers see a missing NUL.
    const std::size_t length = std::strlen(static_cast<const char*>(result));
    if (length == 0) fault("a script command returned an empty buffer instead of null");
    ++counts_.kind3Buffers;
    // This is a second delivery, so a command answered with a buffer adds two to
    // counts_.notifications.
    if (deliver(result, vorn_kind_release) != nullptr) fault("kind 5 returned a non-null result");
    endOfCall("the hand-back of a kind-3 buffer");
}

void boundary_host::number(std::int32_t value) {
    // The number travels in the pointer itself. Going through uint32_t stops sign extension: -1
    // arrives as 0xFFFFFFFF, with the upper half zero on a 64-bit build.
    void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)));
    if (deliver(word, vorn_kind_number) != nullptr) fault("kind 4 returned a non-null result");
    endOfCall("a number notification");
}

void boundary_host::raw(std::int32_t kind, const std::string* bytes) {
    if (kind == vorn_kind_info || kind == vorn_kind_button) fault("raw() is not for kinds 1 and 2");
    if (kind == vorn_kind_script) {
        command(bytes);
        return;
    }
    // For the release kind the bytes are dropped and null is delivered.
    char* copy = (bytes != nullptr && kind != vorn_kind_release) ? copyText(*bytes) : nullptr;
    void* result = deliver(copy, kind);
    if (result != nullptr) fault("kind " + std::to_string(kind) + " returned a non-null result");
    endOfCall("a notification");
    std::free(copy);
}

void* boundary_host::callback(void* data, std::int32_t kind) {
    if (!inCall_) fault("the script called its host outside a call from the host");
    if (kind == vorn_kind_command) return onCommand(data);
    if (kind == vorn_kind_release) {
        onHandBack(data);
        return nullptr;
    }
    fault("the script called its host with kind " + std::to_string(kind));
}

void* boundary_host::onCommand(void* data) {
    if (data == nullptr) fault("the script sent a null command text");
    const char* text = static_cast<const char*>(data);
    const std::string command(text);
    ++counts_.commands;
    // Tested before asSeen_ is set below, so the first "AS" passes and a second one faults.
    if (asSeen_) fault("the script sent \"" + command.substr(0, 80) + "\" after AS");
    std::string code = command.substr(0, 2);
    const vorn_command known = vorn_command_of(command.c_str());
    if (known == vorn_command_count)
        fault("the script sent an unknown host command \"" + command.substr(0, 80) + "\"");
    if (known == vorn_command_as) {
        if (command != "AS") fault("AS with arguments: \"" + command.substr(0, 80) + "\"");
        asSeen_ = true;
    }

    // A queued reply wins over the code's sticky one, and that over "*". With "a" queued and "b"
    // sticky for TG, the first TG gets "a" and later ones "b". A queued nullopt is used up as well
    // and answers null without falling through.
    std::optional<std::string> reply;
    auto queue = queued_.find(code);
    if (queue != queued_.end() && !queue->second.empty()) {
        reply = queue->second.front();
        queue->second.pop_front();
    } else if (sticky_.count(code) != 0) {
        reply = sticky_[code];
    } else if (sticky_.count("*") != 0) {
        reply = sticky_["*"];
    }
    // Tests for presence, not length: an empty text is still answered, with a one-byte buffer
    // holding the NUL.
    if (!reply) return nullptr;
    char* block = copyText(*reply);
    live_[block] = given{command.substr(0, 200), vorn_reply_comes_back(text)};
    ++counts_.replies;
    return block;
}

// A reply leaves live_ when it is accepted, so handing the same pointer back again right away
// fails the lookup like a foreign one.
void boundary_host::onHandBack(void* data) {
    if (data == nullptr) fault("the script handed back a null reply");
    auto it = live_.find(data);
    if (it == live_.end())
        fault("the script handed back a pointer its host never gave out (or handed a reply back twice)");
    if (!it->second.mustHandBack)
        fault("the script handed back the reply to \"" + it->second.command + "\", which it must leave alone");
    ++counts_.handBacks;
    // Freed at once: reading it afterwards is a use after free.
    std::free(it->first);
    live_.erase(it);
}

}  // namespace vorn_fuzz
