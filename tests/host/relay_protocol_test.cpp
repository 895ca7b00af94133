// The relay protocol read as untrusted input: every frame the host and the
// relay exchange survives the trip whole, and every damaged message is
// refused with a reason instead of being half read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "relay/protocol.h"

using namespace vorn_host;
using namespace vorn_host::relay;

namespace {

// Drives a writer and a reader against each other. Whole frames are made with the writer, damaged
// ones byte by byte with raw, le32 and cat, and both go through read_all, which drains a reader
// over one buffer. The frames it returns are those read before the end or the first damage, and
// error tells the two apart, being empty after a clean end. A frame is a type byte, a four-byte
// length with the low byte first, then the payload.
std::vector<frame> read_all(const std::vector<uint8_t>& bytes, std::string& error) {
    reader in(bytes.data(), bytes.size());
    std::vector<frame> frames;
    // One object serves the whole loop; push_back copies it, so reading the next frame leaves
    // those already gathered as they were.
    frame f;
    while (in.next(f)) frames.push_back(f);
    error = in.error();
    return frames;
}

TEST(RelayProtocol, EveryFrameComesThroughWhole) {
    writer w;
    notification info;
    info.kind = 1;
    info.form = notification::form_kind::info;
    info.device = -7;
    info.index = 12;
    // The length 3 is given because a string made from the literal alone would end at the zero
    // byte and hold just "a"; the test wants the zero and the "b" after it to arrive.
    info.text = std::string("a\0b", 3);
    w.notify(info);
    notification press;
    press.kind = 2;
    press.form = notification::form_kind::button;
    press.control = "ActionAll";
    press.message_null = true;
    w.notify(press);
    notification word;
    word.kind = 4;
    word.form = notification::form_kind::word;
    word.word = -5;
    w.notify(word);
    host_call call;
    call.kind = 5;
    call.form = host_call::form_kind::reply;
    call.token = 42;
    call.identity = 0xdeadbeef;
    w.host_call(call);
    call_result buffer;
    buffer.form = call_result::form_kind::buffer;
    buffer.buffer = 3;
    buffer.identity = 77;
    buffer.text = "state";
    w.returned(buffer);
    host_answer answer;
    answer.has_reply = true;
    answer.token = 9;
    answer.text = "statesheet=enum_unknown";
    w.answer(answer);
    // Five bytes over one chunk, so this single call writes two frames: ten calls on the writer
    // make eleven frames, with the diagnostics at 6 and 7 and the load answer at 8.
    w.diagnostics(std::string(diagnostics_chunk + 5, 'd'));
    load_answer loaded;
    loaded.status = 3;
    loaded.message = "no factory";
    w.loaded(loaded);
    w.created(true);
    w.closed(true);

    std::string error;
    const std::vector<frame> got = read_all(w.bytes(), error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(got.size(), 11u);  // the diagnostics in two chunks
    EXPECT_EQ(got[0].note.device, -7);
    EXPECT_EQ(got[0].note.index, 12);
    EXPECT_EQ(got[0].note.text, std::string("a\0b", 3));
    EXPECT_EQ(got[1].note.form, notification::form_kind::button);
    EXPECT_EQ(got[1].note.control, "ActionAll");
    EXPECT_TRUE(got[1].note.message_null);
    EXPECT_EQ(got[2].note.word, -5);
    EXPECT_EQ(got[3].call.form, host_call::form_kind::reply);
    EXPECT_EQ(got[3].call.token, 42u);
    EXPECT_EQ(got[3].call.identity, 0xdeadbeefu);
    EXPECT_EQ(got[4].result.form, call_result::form_kind::buffer);
    EXPECT_EQ(got[4].result.buffer, 3u);
    EXPECT_EQ(got[4].result.text, "state");
    EXPECT_TRUE(got[5].answer.has_reply);
    EXPECT_EQ(got[5].answer.text, "statesheet=enum_unknown");
    // Compares the sum alone, so where the split falls is left open.
    EXPECT_EQ(got[6].text.size() + got[7].text.size(), diagnostics_chunk + 5);
    EXPECT_EQ(got[8].load.status, 3);
    EXPECT_EQ(got[8].load.message, "no factory");
    EXPECT_TRUE(got[9].made);
    EXPECT_EQ(got[10].type, frame_type::closed);
    EXPECT_TRUE(got[10].left_processes);
}

// Where a host call was made comes through: in the call, outside any call,
// or from another thread while a call ran (outside too: answered at once).
TEST(RelayProtocol, AHostCallSaysWhereItWasMade) {
    struct row {
        bool outside, other_thread;
    };
    // The fourth pairing, another thread but not outside, is left out because a call from another
    // thread counts as outside.
    for (const row r : {row{false, false}, row{true, false}, row{true, true}}) {
        writer w;
        host_call call;
        call.outside = r.outside;
        call.other_thread = r.other_thread;
        w.host_call(call);
        std::string error;
        const std::vector<frame> got = read_all(w.bytes(), error);
        ASSERT_EQ(got.size(), 1u) << error;
        EXPECT_EQ(got[0].call.outside, r.outside);
        EXPECT_EQ(got[0].call.other_thread, r.other_thread);
    }
}

// A frame built by hand: type, payload.
std::vector<uint8_t> raw(uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out{type};
    const uint32_t length = static_cast<uint32_t>(payload.size());
    // Low byte first: a payload of 300 bytes gives 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

// Joins fields of differing widths into one payload, so le32(3) and the three letters become seven
// bytes.
std::vector<uint8_t> cat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct damaged_case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // a part of the error
};

TEST(RelayProtocol, DamagedMessagesAreRefusedWithAReason) {
    // The first two rows are written out in full because their headers are short or untrue; raw
    // sets a length that matches the payload, so in its rows the refusal must come from the type
    // or the payload. In the host call rows the byte after le32(0) says where the call was made
    // and the next one its form: 0 then 9 fails on the form, 3 then 0 on the place.
    const std::vector<damaged_case> cases = {
        {"a header cut short", {22, 1, 0}, "header is cut short"},
        {"a length past the end", {22, 200, 0, 0, 0, 0}, "runs past the end of the message"},
        {"an unknown type", raw(77, {}), "unknown frame type 77"},
        {"a frame of the old report stream", raw(10, cat({le32(3), {'a', 'b', 'c'}})), "unknown frame type 10"},
        {"a result of no form", raw(22, {5}), "a result of form 5"},
        {"a closed frame without its flag", raw(26, {}), "runs past the end of its frame"},
        {"a host call of no form", raw(21, cat({le32(0), {0}, {9}})), "a host call of form 9"},
        {"a host call made nowhere", raw(21, cat({le32(0), {3}, {0}})), "a host call made at 3"},
        {"a notification of no form", raw(3, cat({le32(1), {7}})), "a notification of form 7"},
        {"a flag that is no flag", raw(23, {2}), "a flag holds 2"},
        {"a negative text length", raw(20, le32(0xffffffffu)), "a text of -1 bytes"},
        {"a text longer than the bound", raw(20, le32(static_cast<uint32_t>(text_limit + 1))), "at most"},
        {"a text past its frame", raw(20, cat({le32(10), {'x'}})), "runs past the end of its frame"},
        {"a field past its frame", raw(22, {1, 0, 0}), "runs past the end of its frame"},
        {"bytes left over", raw(24, {0}), "bytes left over"},
    };
    for (const damaged_case& c : cases) {
        std::string error;
        read_all(c.bytes, error);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// Puts a good frame, an unknown one and another good frame in one buffer: a count of 1 shows that
// the reader stops at the damage and does not skip to the next header.
TEST(RelayProtocol, NothingIsReadAfterADamagedFrame) {
    writer w;
    w.created(true);
    std::vector<uint8_t> bytes = w.bytes();
    const std::vector<uint8_t> bad = raw(77, {});
    bytes.insert(bytes.end(), bad.begin(), bad.end());
    w.clear();
    w.closed();
    bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
    std::string error;
    EXPECT_EQ(read_all(bytes, error).size(), 1u);
    EXPECT_NE(error, "");
}

}  // namespace
