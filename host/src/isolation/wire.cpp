/*
 * Turns session events into a byte stream and back: the writer packs them into frames, and the
 * reader cuts the stream into frames and raises the events on its own observer. A frame is a
 * 4-byte length, a type byte and the fields; the length does not count itself. Fields carry no
 * tags, so the order in a writer method and in its dispatch() case must match. The writer gathers
 * frames in out_ until a flush, and the reader holds an unfinished frame in pending_. The reader
 * also records progress, the call under way, the summary and a load failure.
 */
#include "isolation/wire.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vorn_host {

// --- writing ------------------------------------------------------------------

void wire_writer::open(frame type) {
    // Four zero bytes hold the place where close() puts the length. There is one frame_start_, so
    // frames cannot nest: close() has to come before the next open().
    frame_start_ = out_.size();
    out_.append(4, '\0');
    out_.push_back(static_cast<char>(type));
}

void wire_writer::close() {
    // A note with the text "ab" is a type byte, a 4-byte text length and 2 bytes of text, so
    // length is 7 and the frame takes 11 bytes. The flush comes after the length is filled in, so
    // no frame goes out with it still zero.
    uint32_t length = static_cast<uint32_t>(out_.size() - frame_start_ - 4);
    std::memcpy(&out_[frame_start_], &length, 4);
    // A long run that never flushes (it makes no calls) still streams.
    if (out_.size() > (1u << 16)) flush();
}

// The length in front lets a text hold zero bytes or line ends. Lengths and numbers use the
// machine's own byte order, which the reader copies back unchanged.
void wire_writer::put(const std::string& text) {
    uint32_t length = static_cast<uint32_t>(text.size());
    out_.append(reinterpret_cast<const char*>(&length), 4);
    out_.append(text);
}

void wire_writer::put(int64_t number) { out_.append(reinterpret_cast<const char*>(&number), 8); }

// Has its own name because a bool passed to put() would become an int64_t and take 8 bytes, where
// the reader's flag() takes one.
void wire_writer::put_flag(bool flag) { out_.push_back(flag ? '\1' : '\0'); }

void wire_writer::flush() {
#if !defined(_WIN32)
    // A pipe may accept only part of the data, so the loop goes on from done. After a failed write
    // the remaining bytes are dropped, and later frames start from an empty buffer.
    size_t done = 0;
    while (done < out_.size()) {
        ssize_t wrote = ::write(fd_, out_.data() + done, out_.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;  // the parent is gone: nothing to report to
        done += static_cast<size_t>(wrote);
    }
#endif
    out_.clear();
}

void wire_writer::on(const event& e) {
    // An event type without a lambda here does not compile. Most frames wait in out_, but a call
    // and the end of the session are flushed at once.
    std::visit(overloaded{
                   [&](const ev::began& b) { begin(b); },
                   [&](const ev::step_began& s) {
                       open(frame::begin_step);
                       put(static_cast<int64_t>(s.kind));
                       put(static_cast<int64_t>(s.line));
                       put(s.source);
                       close();
                   },
                   [&](const ev::called& c) {
                       call(c.what);
                       // Frames still in out_ are lost with a child that dies, and the parent
                       // would then not know which call crashed or hung.
                       flush();
                   },
                   [&](const ev::returned& r) {
                       // Always sent: the parent times calls from call to return.
                       open(frame::returned);
                       // Without detail the text is empty, which the reader takes as a return but
                       // does not raise as ev::returned.
                       put(detail_ ? r.what : std::string());
                       close();
                   },
                   [&](const ev::command_sent& c) { command(c); },
                   [&](const ev::released& r) { text_frame(frame::release, r.what); },
                   [&](const ev::diagnostics& d) { text_frame(frame::diagnostics, d.text); },
                   [&](const ev::note& n) { text_frame(frame::note, n.text); },
                   [&](const ev::warning& w) { text_frame(frame::warning, w.text); },
                   [&](const ev::fault& f) {
                       open(frame::fault);
                       put(f.where);
                       put(f.message);
                       close();
                   },
                   [&](const ev::expectation& x) { expectation(x); },
                   [&](const ev::panels_shown& p) { show_panels(p.panels, p.only); },
                   [&](const ev::devices_shown& d) { show_devices(d.devices); },
                   [&](const ev::ended& end_of) { end(end_of.summary); },
                   [&](const ev::run_ended&) {},  // the parent's own
               },
               e);
}

void wire_writer::begin(const ev::began& e) {
    open(frame::begin);
    put(e.file);
    put(e.config.module);
    put(e.config.panels);
    put(static_cast<int64_t>(e.config.report_limit));
    put_flag(e.config.numbered_events);
    close();
}

void wire_writer::call(const delivery& d) {
    open(frame::call);
    put(static_cast<int64_t>(d.call));
    put(static_cast<int64_t>(d.kind));
    put(d.what);
    // The call's data only for reports that show it.
    put(detail_ ? d.text : std::string());
    put_flag(d.null_text);
    put_flag(d.has_word);
    put(d.word);
    put(static_cast<int64_t>(d.device));
    put(static_cast<int64_t>(d.index));
    put(detail_ ? d.control : std::string());
    close();
}

void wire_writer::command(const ev::command_sent& c) {
    // Without detail, only a PS that showed nothing: the quiet transcript
    // says why when a show finds its panel absent.
    if (!detail_ && (c.reply || c.text.compare(0, 3, "PS ") != 0)) return;
    open(frame::command);
    put(c.text);
    // Tells an empty reply from no reply, since both are written as an empty text next.
    put_flag(c.reply.has_value());
    put(c.reply ? *c.reply : std::string());
    put(c.note);
    close();
}

void wire_writer::text_frame(frame type, const std::string& text) {
    // Releases, diagnostics, notes and warnings are dropped here without detail; faults and
    // expectations have their own frames and are sent either way.
    if (!detail_) return;
    open(type);
    put(text);
    close();
}

void wire_writer::expectation(const ev::expectation& x) {
    open(frame::expectation);
    put(static_cast<int64_t>(x.kind));
    put(static_cast<int64_t>(x.line));
    put(x.source);
    put_flag(x.held);
    put(x.where);
    put(x.detail);
    close();
}

void wire_writer::show_panels(const panel_model& panels, const std::string& only) {
    // Lists are nested by count: a count comes before its entries, as there is no end marker to
    // look for. A panel without controls is its four texts and a 0.
    open(frame::show_panels);
    put(only);
    put(static_cast<int64_t>(panels.panels().size()));
    for (const panel& p : panels.panels()) {
        put(p.id);
        put(p.file);
        put(p.params);
        put(p.title);
        put(static_cast<int64_t>(p.controls.size()));
        for (const control& c : p.controls) {
            put(c.id);
            put_flag(c.enabled);
            put(static_cast<int64_t>(c.properties.size()));
            for (const auto& property : c.properties) {
                put(property.first);
                put(property.second);
            }
        }
    }
    close();
}

void wire_writer::show_devices(const device_model& devices) {
    open(frame::show_devices);
    put(static_cast<int64_t>(devices.instances().size()));
    for (const auto& i : devices.instances()) {
        put(i.first);
        put(static_cast<int64_t>(i.second.device));
        // The flag tells an absent second from one that is 0, as both send 0 next.
        put_flag(i.second.second.has_value());
        put(static_cast<int64_t>(i.second.second.value_or(0)));
    }
    put(static_cast<int64_t>(devices.slots().size()));
    for (const auto& s : devices.slots()) {
        put(static_cast<int64_t>(s.first.first));
        put(static_cast<int64_t>(s.first.second));
        put(s.second);
    }
    // The ranges are written flat, each with its device, so the count is the sum over the devices
    // and has to come first. Two ranges for device 1 and one for device 2 give 3, then three
    // triples.
    int64_t ranges = 0;
    for (const auto& r : devices.registrations()) ranges += static_cast<int64_t>(r.second.size());
    put(ranges);
    for (const auto& r : devices.registrations()) {
        for (const auto& one : r.second) {
            put(static_cast<int64_t>(r.first));
            put(static_cast<int64_t>(one.first));
            put(static_cast<int64_t>(one.second));
        }
    }
    close();
}

void wire_writer::end(const session_summary& summary) {
    open(frame::end);
    put(static_cast<int64_t>(summary.outcome));
    put(summary.file);
    put(static_cast<int64_t>(summary.expectations));
    put(static_cast<int64_t>(summary.failed_expectations));
    put(static_cast<int64_t>(summary.faults));
    put(static_cast<int64_t>(summary.problems.size()));
    for (const std::string& p : summary.problems) put(p);
    put(summary.error);
    put(summary.promise);
    put(static_cast<int64_t>(summary.events));
    close();
    // The session ends here, so the summary cannot wait in out_ for a later frame to push it out.
    flush();
}

void wire_writer::load_failed(int status, const std::string& message) {
    open(frame::load_failed);
    put(static_cast<int64_t>(status));
    put(message);
    close();
    flush();
}

// --- reading ------------------------------------------------------------------

namespace {

// Reads the fields of one frame; every read fails once the frame runs out.
class fields {
public:
    // Keeps a reference, so the payload must outlive this object. at_ starts at 1, which needs a
    // payload of at least one byte; feed() rejects length 0 before that.
    explicit fields(const std::string& payload) : data_(payload) {}
    bool get(std::string& out) {
        uint32_t length = 0;
        // The text length is checked against the bytes left after its own 4, so a wrong one fails
        // here instead of reading past the frame. The assignment in the return makes later reads
        // fail too.
        if (!take(&length, 4) || length > data_.size() - at_) return ok_ = false;
        out.assign(data_, at_, length);
        at_ += length;
        return true;
    }
    bool get(int64_t& out) { return take(&out, 8); }
    template <typename T>
    bool number(T& out) {
        int64_t n = 0;
        if (!get(n)) return false;
        out = static_cast<T>(n);
        return true;
    }
    bool flag(bool& out) {
        char c = 0;
        if (!take(&c, 1)) return false;
        out = c != 0;
        return true;
    }
    bool ok() const { return ok_; }

private:
    bool take(void* out, size_t size) {
        // at_ never passes the size, so the subtraction cannot wrap around. As ok_ stays false
        // after the first failure, a caller may read several fields and check ok() once at the
        // end.
        if (!ok_ || data_.size() - at_ < size) return ok_ = false;
        std::memcpy(out, data_.data() + at_, size);
        at_ += size;
        return true;
    }
    const std::string& data_;
    size_t at_ = 1;  // past the type byte
    bool ok_ = true;
};

}  // namespace

// Takes pieces of any size, as a pipe read can end inside a frame. With two 11-byte frames and 15
// bytes received, the first is dispatched and the last 4, the second's length, stay in pending_.
// Damage is final: after a wrong frame the start of the next one cannot be relied on, so later
// calls return false at once.
bool wire_reader::feed(const char* data, size_t size) {
    if (damaged_) return false;
    pending_.append(data, size);
    size_t at = 0;
    while (pending_.size() - at >= 4) {
        uint32_t length = 0;
        std::memcpy(&length, pending_.data() + at, 4);
        // A frame has at least its type byte, and dispatch() reads payload[0] without a check of
        // its own.
        if (length == 0) {
            damaged_ = true;
            return false;
        }
        if (pending_.size() - at - 4 < length) break;
        if (!dispatch(pending_.substr(at + 4, length))) {
            damaged_ = true;
            return false;
        }
        at += 4 + length;
    }
    pending_.erase(0, at);
    return true;
}

// Decodes one frame; a missing field or an unknown type returns false, which feed() treats as
// damage. An event is raised only after its fields were read, so a frame cut short raises none.
bool wire_reader::dispatch(const std::string& payload) {
    fields in(payload);
    const frame type = static_cast<frame>(payload[0]);
    switch (type) {
    case frame::begin: {
        std::string file;
        session_config config;
        int64_t limit = 0;
        if (!in.get(file) || !in.get(config.module) || !in.get(config.panels) || !in.get(limit) ||
            !in.flag(config.numbered_events)) {
            return false;
        }
        config.report_limit = static_cast<size_t>(limit);
        began_ = true;
        to_.on(ev::began{file, config});
        return true;
    }
    case frame::begin_step:
    case frame::expectation: {
        step_kind kind = step_kind::create;
        int line = 0;
        std::string source;
        if (!in.number(kind) || !in.number(line) || !in.get(source)) return false;
        if (type == frame::begin_step) {
            // progress_ counts begun steps, calls and returns; an expectation, which shares this
            // case, leaves it alone.
            ++progress_;
            to_.on(ev::step_began{kind, line, source});
            return true;
        }
        ev::expectation x{kind, line, source, true, "", ""};
        if (!in.flag(x.held) || !in.get(x.where) || !in.get(x.detail)) return false;
        to_.on(x);
        return true;
    }
    case frame::call: {
        delivery d;
        if (!in.number(d.call) || !in.number(d.kind) || !in.get(d.what) || !in.get(d.text) || !in.flag(d.null_text) ||
            !in.flag(d.has_word) || !in.get(d.word) || !in.number(d.device) || !in.number(d.index) ||
            !in.get(d.control)) {
            return false;
        }
        ++progress_;
        // last_call_ stays after the return while in_call_ is cleared by it, so the two together
        // tell a call still running from one that finished.
        last_call_ = d.what;
        in_call_ = true;
        to_.on(ev::called{d});
        return true;
    }
    case frame::returned: {
        std::string what;
        if (!in.get(what)) return false;
        ++progress_;
        in_call_ = false;
        if (!what.empty()) to_.on(ev::returned{what});
        return true;
    }
    case frame::command: {
        std::string text, reply, note;
        bool has_reply = false;
        if (!in.get(text) || !in.flag(has_reply) || !in.get(reply) || !in.get(note)) return false;
        to_.on(ev::command_sent{text, has_reply ? std::optional<std::string>(reply) : std::nullopt, note});
        return true;
    }
    case frame::release:
    case frame::diagnostics:
    case frame::note:
    case frame::warning: {
        std::string text;
        if (!in.get(text)) return false;
        if (type == frame::release) to_.on(ev::released{text});
        else if (type == frame::diagnostics) to_.on(ev::diagnostics{text});
        else if (type == frame::note) to_.on(ev::note{text});
        else to_.on(ev::warning{text});
        return true;
    }
    case frame::fault: {
        std::string where, message;
        if (!in.get(where) || !in.get(message)) return false;
        to_.on(ev::fault{where, message});
        return true;
    }
    case frame::show_panels: {
        std::string only;
        int64_t count = 0;
        if (!in.get(only) || !in.get(count)) return false;
        panel_model panels;
        // When the frame runs out, ok() turns false and the loop stops, so a count larger than the
        // data cannot keep it going. A negative count gives no rounds.
        for (int64_t i = 0; i < count && in.ok(); ++i) {
            panel p;
            int64_t controls = 0;
            if (!in.get(p.id) || !in.get(p.file) || !in.get(p.params) || !in.get(p.title) || !in.get(controls)) return false;
            for (int64_t j = 0; j < controls && in.ok(); ++j) {
                control c;
                int64_t properties = 0;
                if (!in.get(c.id) || !in.flag(c.enabled) || !in.get(properties)) return false;
                for (int64_t k = 0; k < properties && in.ok(); ++k) {
                    std::string name, value;
                    if (in.get(name) && in.get(value)) c.properties.emplace_back(name, value);
                }
                p.controls.push_back(c);
            }
            panels.show(p);
        }
        if (!in.ok()) return false;
        to_.on(ev::panels_shown{panels, only});
        return true;
    }
    case frame::show_devices: {
        device_model devices;
        int64_t count = 0;
        if (!in.get(count)) return false;
        for (int64_t i = 0; i < count && in.ok(); ++i) {
            std::string name;
            instance_entry entry;
            bool has_second = false;
            int32_t second = 0;
            if (in.get(name) && in.number(entry.device) && in.flag(has_second) && in.number(second)) {
                // The number is in the frame even when the flag is false and is read above either
                // way, or the next field would start 8 bytes early.
                if (has_second) entry.second = second;
                devices.set_instance(name, entry);
            }
        }
        if (!in.get(count)) return false;
        for (int64_t i = 0; i < count && in.ok(); ++i) {
            int32_t device = 0, index = 0;
            std::string value;
            if (in.number(device) && in.number(index) && in.get(value)) devices.set_slot(device, index, value);
        }
        if (!in.get(count)) return false;
        for (int64_t i = 0; i < count && in.ok(); ++i) {
            int32_t device = 0, first = 0, last = 0;
            if (in.number(device) && in.number(first) && in.number(last)) devices.register_range(device, first, last, true);
        }
        if (!in.ok()) return false;
        to_.on(ev::devices_shown{devices});
        return true;
    }
    case frame::end: {
        session_summary s;
        int64_t problems = 0;
        if (!in.number(s.outcome) || !in.get(s.file) || !in.number(s.expectations) || !in.number(s.failed_expectations) ||
            !in.number(s.faults) || !in.get(problems)) {
            return false;
        }
        for (int64_t i = 0; i < problems && in.ok(); ++i) {
            std::string p;
            if (in.get(p)) s.problems.push_back(p);
        }
        if (!in.get(s.error) || !in.get(s.promise) || !in.number(s.events)) return false;
        // The summary is stored, not raised as ev::ended, so to_ gets no ending from this reader.
        ended_ = true;
        summary_ = s;
        return true;
    }
    case frame::load_failed: {
        std::string message;
        if (!in.number(load_status_) || !in.get(message)) return false;
        // 0 means that no load failure was reported, so a failure that arrives with status 0 is
        // stored as -1.
        if (load_status_ == 0) load_status_ = -1;
        load_error_ = message;
        return true;
    }
    }
    return false;
}

}  // namespace vorn_host
