// The stream from a child to its parent: every event goes through the
// pipe and comes out as it went in (null and empty replies kept apart, the
// shown panels and devices whole), the end of a scenario is held back for the
// parent to decide on, and a damaged stream is noticed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "isolation/wire.h"

using namespace vorn_host;

namespace {

// Writes every event as one line of text.
class recorder : public event_observer {
public:
    // One entry per event, in order of arrival. The tests compare two recorders by comparing these
    // vectors, so a field left out of a line below is a field the comparison cannot check.
    std::vector<std::string> log;
    // The visitor has no catch-all lambda, so a new alternative in event needs its own line here
    // before this compiles.
    void on(const event& e) override {
        std::visit(overloaded{
                       [&](const ev::began& b) {
                           const session_config& c = b.config;
                           // The flag prints as 0 or 1: play() gives "begin x.scenario|m.so|dir
                           // with blanks|77|1".
                           log.push_back("begin " + b.file + "|" + c.module + "|" + c.panels + "|" +
                                         std::to_string(c.report_limit) + "|" + std::to_string(c.numbered_events));
                       },
                       [&](const ev::step_began& s) {
                           log.push_back("step " + std::to_string(static_cast<int>(s.kind)) + " " + std::to_string(s.line) +
                                         " " + s.source);
                       },
                       [&](const ev::called& c) {
                           const delivery& d = c.what;
                           // The two flags and the word stand together without a blank. The second
                           // call of play(), with null_text and has_word set and the word -9,
                           // reads "|11-9|" at that place.
                           log.push_back("call " + std::to_string(d.call) + " " + std::to_string(d.kind) + " " + d.what + "|" +
                                         d.text + "|" + std::to_string(d.null_text) + std::to_string(d.has_word) +
                                         std::to_string(d.word) + "|" + std::to_string(d.device) + "." +
                                         std::to_string(d.index) + "|" + d.control);
                       },
                       [&](const ev::returned& r) { log.push_back("returned " + r.what); },
                       [&](const ev::command_sent& c) {
                           // The quotes keep three cases apart: an empty reply prints as a pair of
                           // quotes, no reply as a bare null, and a reply holding the text null as
                           // that word in quotes.
                           log.push_back("command " + c.text + " <= " + (c.reply ? "\"" + *c.reply + "\"" : "null") + " " +
                                         c.note);
                       },
                       [&](const ev::released& r) { log.push_back("release " + r.what); },
                       [&](const ev::diagnostics& d) { log.push_back("diag " + d.text); },
                       [&](const ev::note& n) { log.push_back("note " + n.text); },
                       [&](const ev::warning& w) { log.push_back("warning " + w.text); },
                       [&](const ev::fault& f) { log.push_back("fault " + f.where + ": " + f.message); },
                       [&](const ev::expectation& x) {
                           log.push_back("expect " + std::to_string(x.line) + " " + x.source + " " + std::to_string(x.held) +
                                         " " + x.where + " " + x.detail);
                       },
                       [&](const ev::panels_shown& shown) {
                           std::string text = "panels " + shown.only;
                           for (const panel& p : shown.panels.panels()) {
                               text += " [" + p.id + "|" + p.file + "|" + p.params + "|" + p.title;
                               for (const control& c : p.controls) {
                                   // The sign is the enabled flag, so the disabled control "1" of
                                   // play() prints as "1-", followed by its properties.
                                   text += " " + c.id + (c.enabled ? "+" : "-");
                                   for (const auto& property : c.properties) text += " " + property.first + "=" + property.second;
                               }
                               text += "]";
                           }
                           log.push_back(text);
                       },
                       [&](const ev::devices_shown& shown) {
                           const device_model& d = shown.devices;
                           std::string text = "devices";
                           for (const auto& i : d.instances()) {
                               // The second device is optional and is printed only when present:
                               // "main=12", but "dual=7/3".
                               text += " " + i.first + "=" + std::to_string(i.second.device) +
                                       (i.second.second ? "/" + std::to_string(*i.second.second) : "");
                           }
                           for (const auto& s : d.slots()) {
                               // A slot's key is the pair of device and index, so set_slot(12, 5,
                               // "0") shows as "12.5=0".
                               text += " " + std::to_string(s.first.first) + "." + std::to_string(s.first.second) + "=" + s.second;
                           }
                           for (const auto& r : d.registrations()) {
                               for (const auto& one : r.second) {
                                   // A device may hold several ranges. Both ends are printed, so a
                                   // range of one index still reads as "5..5".
                                   text += " reg " + std::to_string(r.first) + ":" + std::to_string(one.first) + ".." +
                                           std::to_string(one.second);
                               }
                           }
                           log.push_back(text);
                       },
                       [&](const ev::ended& end) {
                           const session_summary& s = end.summary;
                           // play() never sends this event, and a wire_reader holds it back. An
                           // "end" line in a recorder behind a reader would therefore break the
                           // comparison with the direct log.
                           std::string text = "end " + std::to_string(s.outcome) + " " + s.file + " " +
                                              std::to_string(s.expectations) + "/" + std::to_string(s.failed_expectations) +
                                              "/" + std::to_string(s.faults) + " " + s.error + " " + s.promise + " " +
                                              std::to_string(s.events);
                           for (const std::string& p : s.problems) text += " | " + p;
                           log.push_back(text);
                       },
                       [&](const ev::run_ended&) { log.push_back("run ended"); },
                   },
                   e);
    }
};

// Plays the same events on an observer.
void play(event_observer& to) {
    // The sequence holds every kind of event the recorder knows except ended and run_ended. It is
    // fixed, so two observers given it must write equal logs.
    session_config config;
    config.module = "m.so";
    config.panels = "dir with blanks";
    config.report_limit = 77;
    config.numbered_events = true;
    to.on(ev::began{"x.scenario", config});
    to.on(ev::step_began{step_kind::script, 12, "script index=5"});
    delivery d;
    d.kind = 1;
    d.what = "kind 1 info";
    // The explicit length 3 keeps the zero byte and the "w" after it. Built from the literal
    // alone, the string would stop at "v", and a text cut at a zero byte would go unnoticed.
    d.text = std::string("v\0w", 3);
    // A negative device and the largest 32-bit index show whether sign and full width survive the
    // trip.
    d.device = -4;
    d.index = 2147483647;
    to.on(ev::called{d});
    // Three commands, three kinds of reply: a text, an empty text and none at all. A stream that
    // merged the last two would change the log.
    to.on(ev::command_sent{"SD 'main'", std::string("12"), "a note"});
    to.on(ev::command_sent{"TG '1' '1' 'x'", std::string(), ""});
    to.on(ev::command_sent{"CE '1' '1'", std::nullopt, ""});
    to.on(ev::released{"hands back"});
    to.on(ev::diagnostics{"line\n"});
    to.on(ev::note{"n"});
    to.on(ev::warning{"w"});
    to.on(ev::fault{"x.scenario:12", "broken"});
    // Closes the first call. As the second call is closed too, a reader that has seen the whole
    // stream is no longer in a call.
    to.on(ev::returned{"returned null"});
    delivery word;
    word.kind = 4;
    word.has_word = true;
    word.word = -9;
    word.null_text = true;
    to.on(ev::called{word});
    to.on(ev::returned{"returned null"});
    to.on(ev::expectation{step_kind::expect_none, 12, "expect none", false, "x.scenario:13", "more came"});
    panel p;
    p.id = "1";
    p.file = "p1.vorn_ui";
    p.params = "params";
    p.title = "T";
    control c;
    c.id = "1";
    c.enabled = false;
    // The empty value must arrive as a property with no text, not vanish.
    c.properties = {{"statesheet", "dest_locked"}, {"empty", ""}};
    p.controls.push_back(c);
    panel_model panels;
    panels.show(p);
    to.on(ev::panels_shown{panels, "1"});
    device_model devices;
    // One instance without a second device and one with it, so that both forms of the optional
    // cross the wire.
    devices.set_instance("main", {12, std::nullopt});
    devices.set_instance("dual", {7, 3});
    devices.set_slot(12, 5, "0");
    devices.register_range(12, 5, 5, false);
    devices.register_range(12, 7, 9, true);
    to.on(ev::devices_shown{devices});
}

// Reads to the end of the stream, which a pipe reports only after its last write end is closed; a
// caller that still holds one would wait here forever. A read error ends the loop as well, with
// the bytes got so far.
std::string drain(int fd) {
    std::string bytes;
    char block[4096];
    // Signed, so that the -1 of a failed read ends the loop instead of becoming a huge length.
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(got));
    return bytes;
}

// Writes what play() reports through a wire and returns the bytes.
std::string through_wire(bool detail, bool with_end) {
    int fds[2];
    // Nothing reads until the writer is done, so all that is written must fit in the pipe's
    // buffer. A much longer play() would block on a write whose reader comes only later.
    EXPECT_EQ(pipe(fds), 0);
    {
        // The inner block ends the writer's life before its descriptor is closed below.
        wire_writer writer(fds[1], detail);
        play(writer);
        if (with_end) {
            session_summary s;
            s.outcome = session_summary::failed;
            s.file = "x.scenario";
            s.expectations = 3;
            s.failed_expectations = 1;
            s.faults = 2;
            s.problems = {"a", "b"};
            s.error = "e";
            s.promise = "lock";
            // Too large for 16 bits, so a count cut to two bytes would come out as a different
            // number.
            s.events = 1000000;
            writer.on(ev::ended{s});
        }
    }
    // Without this close, drain() would never see the end of the stream.
    close(fds[1]);
    std::string bytes = drain(fds[0]);
    close(fds[0]);
    return bytes;
}

// The direct recorder sets the standard: what comes through the pipe must give the same lines in
// the same order.
TEST(Wire, EveryReportArrivesAsItWasMade) {
    recorder direct;
    play(direct);

    const std::string bytes = through_wire(true, true);
    recorder far;
    wire_reader reader(far);
    // In pieces of every size, as a pipe may hand them over.
    for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 7 + 1) {
        // The piece sizes run 1, 2, up to 7 and then start again at 1, so frames get split at many
        // different places. The minimum shortens the last piece to what is left.
        ASSERT_TRUE(reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at)));
    }
    // The far side was also sent an ended event, yet the logs are equal, because the reader keeps
    // that event to itself.
    EXPECT_EQ(far.log, direct.log);
    EXPECT_TRUE(reader.began());
    EXPECT_FALSE(reader.in_call());
    EXPECT_EQ(reader.last_call(), "");  // the word call had no description
    // The end is held back, whole.
    ASSERT_TRUE(reader.ended());
    const session_summary& s = reader.summary();
    EXPECT_EQ(s.outcome, session_summary::failed);
    EXPECT_EQ(s.faults, 2u);
    EXPECT_EQ(s.problems, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.promise, "lock");
    EXPECT_EQ(s.events, 1000000u);
}

TEST(Wire, WithoutDetailStepsCallsFaultsAndResultsStillGo) {
    const std::string bytes = through_wire(false, false);
    recorder far;
    wire_reader reader(far);
    // The whole stream goes in with one call, so the reader must also cope with many frames at
    // once.
    ASSERT_TRUE(reader.feed(bytes.data(), bytes.size()));
    for (const std::string& line : far.log) {
        // rfind with position 0 matches only at the start of the line, so these words may still
        // appear inside the text of another event.
        EXPECT_TRUE(line.rfind("command", 0) != 0 && line.rfind("note", 0) != 0 && line.rfind("diag", 0) != 0 &&
                    line.rfind("release", 0) != 0 && line.rfind("warning", 0) != 0 && line.rfind("returned", 0) != 0)
            << line;
    }
    EXPECT_EQ(far.log.size(), 8u);  // begin, step, 2 calls, fault, expectation, panels, devices
    EXPECT_GE(reader.progress(), 5u);
    // No ended event was sent. The mere close of the stream must not count as an end.
    EXPECT_FALSE(reader.ended());
}

TEST(Wire, ADamagedStreamIsNoticed) {
    std::string bytes = through_wire(true, false);
    recorder far;
    wire_reader reader(far);
    std::string zero(4, '\0');
    // A cut frame is not an error: feed() returns true and reports nothing, since the rest may
    // still come.
    ASSERT_TRUE(reader.feed(bytes.data(), 9));  // part of a frame: waits for the rest
    EXPECT_TRUE(far.log.empty());
    EXPECT_TRUE(reader.feed(bytes.data() + 9, bytes.size() - 9));
    EXPECT_FALSE(reader.feed(zero.data(), zero.size()));  // a frame of no length
    // Four length bytes that hold 1, then a body of the single byte 0x7f. The explicit 4 is needed
    // because the literal alone would end at its first zero byte.
    std::string unknown = std::string("\x01\0\0\0", 4) + "\x7f";
    recorder other;
    // A new reader, because the first one has already refused its stream and could fail for that
    // reason alone.
    wire_reader fresh(other);
    EXPECT_FALSE(fresh.feed(unknown.data(), unknown.size()));  // no such frame
}

}  // namespace
