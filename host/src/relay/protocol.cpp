/*
 * Packs relay requests and answers into byte frames and unpacks them again with bounds checks. On
 * the writing side a frame is opened, filled with its fields and closed, and frames pile up in one
 * buffer until the owner clears it. On the reading side next() takes one frame at a time, confines
 * field reads to that frame's payload and stops for good at the first fault. The field order in a
 * writer method and in the matching case of next() has to change together.
 */
#include "relay/protocol.h"

namespace vorn_host {
namespace relay {

// Takes the raw byte because next() names a frame in its errors before the type has been checked.
// A value with no case drops out of the switch to the numbered form.
std::string frame_name(uint8_t type) {
    switch (static_cast<frame_type>(type)) {
    case frame_type::load: return "load";
    case frame_type::create: return "create";
    case frame_type::notify: return "notify";
    case frame_type::hand_back: return "hand back";
    case frame_type::destroy: return "destroy";
    case frame_type::answer: return "answer";
    case frame_type::hold_capture: return "hold capture";
    case frame_type::forget_replies: return "forget replies";
    case frame_type::unload: return "unload";
    case frame_type::diagnostics: return "diagnostics";
    case frame_type::host_call: return "host call";
    case frame_type::returned: return "returned";
    case frame_type::created: return "created";
    case frame_type::destroyed: return "destroyed";
    case frame_type::loaded: return "loaded";
    case frame_type::closed: return "closed";
    case frame_type::stack: return "stack";
    }
    return "frame type " + std::to_string(type);
}

// --- writing ------------------------------------------------------------------

void writer::open(frame_type type) {
    // Remembering where the frame begins lets one message hold several: close_frame() goes back to
    // this header and leaves earlier frames alone. The four zeros hold the place of a length not
    // known yet.
    start_ = out_.size();
    out_.push_back(static_cast<uint8_t>(type));
    out_.insert(out_.end(), 4, 0);
}

void writer::close_frame() {
    // The 5 header bytes are not part of the length. In an empty buffer, load("abc") writes a
    // 4-byte text length and 3 characters, so the frame takes 12 bytes and its length field
    // becomes 12 - 0 - 5 = 7, stored as 07 00 00 00.
    const uint32_t length = static_cast<uint32_t>(out_.size() - start_ - 5);
    for (int i = 0; i < 4; ++i) out_[start_ + 1 + i] = static_cast<uint8_t>(length >> (8 * i));
}

void writer::u8(uint8_t v) { out_.push_back(v); }

void writer::i32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void writer::u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Cuts at text_limit without telling the caller, so the reader's limit holds for what is sent.
// Frames that report the cut compare the original size themselves, as host_call() and returned()
// do.
void writer::text(const std::string& t) {
    const size_t size = t.size() < text_limit ? t.size() : text_limit;
    i32(static_cast<int32_t>(size));
    out_.insert(out_.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(size));
}

void writer::load(const std::string& path) {
    open(frame_type::load);
    text(path);
    close_frame();
}

void writer::create(const std::string& panels) {
    open(frame_type::create);
    text(panels);
    close_frame();
}

void writer::notify(const notification& n) {
    open(frame_type::notify);
    i32(n.kind);
    u8(static_cast<uint8_t>(n.form));
    switch (n.form) {
    case notification::form_kind::null: break;
    case notification::form_kind::word: u64(static_cast<uint64_t>(n.word)); break;
    case notification::form_kind::text: text(n.text); break;
    case notification::form_kind::info:
        i32(n.device);
        i32(n.index);
        text(n.text);
        break;
    case notification::form_kind::button:
        text(n.control);
        // The flag keeps a null message apart from an empty one. The text is written in both
        // cases, since the reader takes it whatever the flag says.
        u8(n.message_null ? 1 : 0);
        text(n.text);
        break;
    }
    close_frame();
}

void writer::hand_back(uint64_t buffer) {
    open(frame_type::hand_back);
    u64(buffer);
    close_frame();
}

void writer::destroy() {
    open(frame_type::destroy);
    close_frame();
}

void writer::answer(const host_answer& a) {
    open(frame_type::answer);
    u8(a.has_reply ? 1 : 0);
    u64(a.token);
    text(a.text);
    close_frame();
}

void writer::hold_capture() {
    open(frame_type::hold_capture);
    close_frame();
}

void writer::forget_replies() {
    open(frame_type::forget_replies);
    close_frame();
}

void writer::unload() {
    open(frame_type::unload);
    close_frame();
}

void writer::diagnostics(const std::string& t) {
    // Each chunk becomes a frame of its own and an empty text writes none. With the 65536-byte
    // chunk, 150000 bytes go out as 65536, 65536 and 18928. The chunk must not exceed text_limit,
    // or text() would drop the rest of each one.
    for (size_t at = 0; at < t.size(); at += diagnostics_chunk) {
        open(frame_type::diagnostics);
        text(t.substr(at, diagnostics_chunk));
        close_frame();
    }
}

// The struct keyword is needed: inside writer the plain name host_call finds this method, not the
// type.
void writer::host_call(const struct host_call& c) {
    open(frame_type::host_call);
    i32(c.kind);
    // Where it was made: 0 in the call, 1 outside any call, 2 by another
    // thread while a call ran.
    u8(c.other_thread ? 2 : c.outside ? 1 : 0);
    u8(static_cast<uint8_t>(c.form));
    switch (c.form) {
    case host_call::form_kind::null: break;
    case host_call::form_kind::text:
        text(c.text);
        // True when the text was cut before it came here or when text() has just cut it; c.text
        // itself keeps its full size, so the comparison works after the write.
        u8(c.truncated || c.text.size() > text_limit ? 1 : 0);
        break;
    case host_call::form_kind::pointer: u64(c.identity); break;
    case host_call::form_kind::reply:
        u64(c.token);
        u64(c.identity);
        break;
    }
    close_frame();
}

void writer::returned(const call_result& r) {
    open(frame_type::returned);
    u8(static_cast<uint8_t>(r.form));
    switch (r.form) {
    case call_result::form_kind::null:
    case call_result::form_kind::host_data: break;
    case call_result::form_kind::pointer: u64(r.identity); break;
    case call_result::form_kind::buffer:
        u64(r.buffer);
        u64(r.identity);
        text(r.text);
        u8(r.truncated || r.text.size() > text_limit ? 1 : 0);
        break;
    case call_result::form_kind::host_reply: u64(r.token); break;
    }
    close_frame();
}

void writer::created(bool made) {
    open(frame_type::created);
    u8(made ? 1 : 0);
    close_frame();
}

void writer::destroyed() {
    open(frame_type::destroyed);
    close_frame();
}

void writer::loaded(const load_answer& a) {
    open(frame_type::loaded);
    u8(a.status);
    text(a.message);
    close_frame();
}

void writer::closed(bool left_processes) {
    open(frame_type::closed);
    u8(left_processes ? 1 : 0);
    close_frame();
}

void writer::stack(bool crashed, const std::vector<stack_frame>& frames) {
    open(frame_type::stack);
    u8(crashed ? 1 : 0);
    // Frames past stack_frame_limit are dropped from the end of the list, and long module names
    // are cut below, because next() refuses a stack that exceeds either limit.
    const size_t count = frames.size() < stack_frame_limit ? frames.size() : stack_frame_limit;
    i32(static_cast<int32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = frames[i].module;
        text(name.size() > stack_module_name_limit ? name.substr(0, stack_module_name_limit) : name);
        u64(frames[i].offset);
    }
    close_frame();
}

// --- reading ------------------------------------------------------------------

bool reader::fail(const std::string& why) {
    // The first fault wins, and its position goes into the text before pos_ jumps to the end. The
    // jump also makes at_end() true, so only error() tells a fault from a finished message. No
    // field may be read after a failure: pos_ may then lie beyond end_ and the unsigned end_ -
    // pos_ would wrap, which is why reads are chained with &&.
    if (error_.empty()) error_ = why + " (at byte " + std::to_string(pos_) + " of a message of " + std::to_string(size_) + ")";
    pos_ = size_;
    return false;
}

bool reader::u8(uint8_t& v) {
    if (end_ - pos_ < 1) return fail("a field runs past the end of its frame");
    v = data_[pos_++];
    return true;
}

bool reader::flag(bool& v) {
    uint8_t b = 0;
    if (!u8(b)) return false;
    if (b > 1) return fail("a flag holds " + std::to_string(b) + ", not 0 or 1");
    v = b == 1;
    return true;
}

bool reader::i32(int32_t& v) {
    if (end_ - pos_ < 4) return fail("a field runs past the end of its frame");
    uint32_t u = 0;
    // Widening each byte before the shift keeps the top byte out of the sign bit of an int. The
    // bytes 2C 01 00 00 give 44 + 256 = 300.
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    v = static_cast<int32_t>(u);
    return true;
}

bool reader::u64(uint64_t& v) {
    if (end_ - pos_ < 8) return fail("a field runs past the end of its frame");
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 8;
    v = u;
    return true;
}

bool reader::i64(int64_t& v) {
    uint64_t u = 0;
    if (!u64(u)) return false;
    v = static_cast<int64_t>(u);
    return true;
}

bool reader::text(std::string& t) {
    int32_t length = 0;
    if (!i32(length)) return false;
    // The length is held against text_limit and then against the bytes left in the frame before
    // the copy, so a corrupt length cannot cause a read outside the message.
    if (length < 0 || static_cast<size_t>(length) > text_limit) {
        return fail("a text of " + std::to_string(length) + " bytes (at most " + std::to_string(text_limit) + ")");
    }
    if (end_ - pos_ < static_cast<size_t>(length)) return fail("a text runs past the end of its frame");
    t.assign(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);
    return true;
}

// Works in a fixed order: header, payload bounds, fields by type, leftover check. At a clean end f
// stays untouched; after a fault inside the payload it may be partly filled and must not be used.
bool reader::next(frame& f) {
    if (!error_.empty() || pos_ >= size_) return false;
    if (size_ - pos_ < 5) return fail("a frame header is cut short");
    const uint8_t type = data_[pos_];
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(data_[pos_ + 1 + i]) << (8 * i);
    if (length > size_ - pos_ - 5) return fail("a " + frame_name(type) + " frame of " + std::to_string(length) + " bytes runs past the end of the message");
    const std::string name = frame_name(type);
    pos_ += 5;
    end_ = pos_ + length;
    f = frame();
    bool ok = true;
    // Switches on the raw byte so that an unknown value reaches the default case; the cast to
    // frame_type is left until the frame has passed.
    switch (type) {
    case static_cast<uint8_t>(frame_type::load):
    case static_cast<uint8_t>(frame_type::create):
    case static_cast<uint8_t>(frame_type::diagnostics): ok = text(f.text); break;
    case static_cast<uint8_t>(frame_type::notify): {
        uint8_t form = 0;
        ok = i32(f.note.kind) && u8(form);
        if (!ok) break;
        // button counts as the highest form. A form added after it needs this bound, the switch
        // below and writer::notify() changed together.
        if (form > static_cast<uint8_t>(notification::form_kind::button)) return fail("a notification of form " + std::to_string(form));
        f.note.form = static_cast<notification::form_kind>(form);
        switch (f.note.form) {
        case notification::form_kind::null: break;
        case notification::form_kind::word: ok = i64(f.note.word); break;
        case notification::form_kind::text: ok = text(f.note.text); break;
        case notification::form_kind::info: ok = i32(f.note.device) && i32(f.note.index) && text(f.note.text); break;
        case notification::form_kind::button: ok = text(f.note.control) && flag(f.note.message_null) && text(f.note.text); break;
        }
        break;
    }
    case static_cast<uint8_t>(frame_type::hand_back): ok = u64(f.number); break;
    case static_cast<uint8_t>(frame_type::answer):
        ok = flag(f.answer.has_reply) && u64(f.answer.token) && text(f.answer.text);
        break;
    case static_cast<uint8_t>(frame_type::host_call): {
        uint8_t form = 0;
        uint8_t made = 0;
        ok = i32(f.call.kind) && u8(made) && u8(form);
        if (!ok) break;
        if (made > 2) return fail("a host call made at " + std::to_string(made));
        // 1 gives outside alone, 2 gives outside and other_thread together. A call from another
        // thread thus reads as outside even if the sender had not set that flag.
        f.call.outside = made != 0;
        f.call.other_thread = made == 2;
        if (form > static_cast<uint8_t>(host_call::form_kind::reply)) return fail("a host call of form " + std::to_string(form));
        f.call.form = static_cast<host_call::form_kind>(form);
        switch (f.call.form) {
        case host_call::form_kind::null: break;
        case host_call::form_kind::text: ok = text(f.call.text) && flag(f.call.truncated); break;
        case host_call::form_kind::pointer: ok = u64(f.call.identity); break;
        case host_call::form_kind::reply: ok = u64(f.call.token) && u64(f.call.identity); break;
        }
        break;
    }
    case static_cast<uint8_t>(frame_type::returned): {
        uint8_t form = 0;
        ok = u8(form);
        if (!ok) break;
        if (form > static_cast<uint8_t>(call_result::form_kind::host_reply)) return fail("a result of form " + std::to_string(form));
        f.result.form = static_cast<call_result::form_kind>(form);
        switch (f.result.form) {
        case call_result::form_kind::null:
        case call_result::form_kind::host_data: break;
        case call_result::form_kind::pointer: ok = u64(f.result.identity); break;
        case call_result::form_kind::buffer:
            ok = u64(f.result.buffer) && u64(f.result.identity) && text(f.result.text) && flag(f.result.truncated);
            break;
        case call_result::form_kind::host_reply: ok = u64(f.result.token); break;
        }
        break;
    }
    case static_cast<uint8_t>(frame_type::created): ok = flag(f.made); break;
    // The status byte is passed on as it is; relay_endpoint::load() folds values above 3 into 2.
    case static_cast<uint8_t>(frame_type::loaded): ok = u8(f.load.status) && text(f.load.message); break;
    case static_cast<uint8_t>(frame_type::destroy):
    case static_cast<uint8_t>(frame_type::hold_capture):
    case static_cast<uint8_t>(frame_type::forget_replies):
    case static_cast<uint8_t>(frame_type::unload):
    case static_cast<uint8_t>(frame_type::destroyed): break;
    case static_cast<uint8_t>(frame_type::closed): ok = flag(f.left_processes); break;
    case static_cast<uint8_t>(frame_type::stack): {
        int32_t count = 0;
        ok = flag(f.crashed) && i32(count);
        if (!ok) break;
        if (count < 0 || static_cast<size_t>(count) > stack_frame_limit) {
            return fail("a stack of " + std::to_string(count) + " frames (at most " + std::to_string(stack_frame_limit) + ")");
        }
        for (int32_t i = 0; ok && i < count; ++i) {
            stack_frame one;
            ok = text(one.module) && u64(one.offset);
            if (ok && one.module.size() > stack_module_name_limit) return fail("a stack frame's module name of " + std::to_string(one.module.size()) + " bytes");
            f.stack.push_back(std::move(one));
        }
        break;
    }
    default: return fail("an unknown frame type " + std::to_string(type));
    }
    if (!ok) return false;
    // A payload must be used up exactly. A destroy frame, which has no fields, with a length of 3
    // fails here with 3 bytes left over.
    if (pos_ != end_) return fail("a " + name + " frame with " + std::to_string(end_ - pos_) + " bytes left over");
    f.type = static_cast<frame_type>(type);
    return true;
}

}  // namespace relay
}  // namespace vorn_host
