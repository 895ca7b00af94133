// The stream from a child to its parent: every listener call goes through the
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

// Writes every call as one line of text.
class recorder : public session_listener {
public:
    std::vector<std::string> log;
    void begin(const std::string& file, const session_config& c) override {
        log.push_back("begin " + file + "|" + c.module + "|" + c.panels + "|" + std::to_string(c.report_limit) + "|" +
                      std::to_string(c.numbered_events));
    }
    void begin_step(const step& s) override {
        log.push_back("step " + std::to_string(static_cast<int>(s.kind)) + " " + std::to_string(s.line) + " " + s.source);
    }
    void call(const delivery& d) override {
        log.push_back("call " + std::to_string(d.call) + " " + std::to_string(d.kind) + " " + d.what + "|" + d.text + "|" +
                      std::to_string(d.null_text) + std::to_string(d.has_word) + std::to_string(d.word) + "|" +
                      std::to_string(d.device) + "." + std::to_string(d.index) + "|" + d.control);
    }
    void returned(const std::string& what) override { log.push_back("returned " + what); }
    void command(const std::string& text, const char* reply, const std::string& note) override {
        log.push_back("command " + text + " <= " + (reply ? "\"" + std::string(reply) + "\"" : "null") + " " + note);
    }
    void release(const std::string& what) override { log.push_back("release " + what); }
    void diagnostics(const std::string& text) override { log.push_back("diag " + text); }
    void note(const std::string& text) override { log.push_back("note " + text); }
    void warning(const std::string& text) override { log.push_back("warning " + text); }
    void fault(const std::string& where, const std::string& message) override { log.push_back("fault " + where + ": " + message); }
    void expectation(const step& s, bool held, const std::string& where, const std::string& detail) override {
        log.push_back("expect " + std::to_string(s.line) + " " + s.source + " " + std::to_string(held) + " " + where + " " + detail);
    }
    void show_panels(const panel_model& panels, const std::string& only) override {
        std::string text = "panels " + only;
        for (const panel& p : panels.panels()) {
            text += " [" + p.id + "|" + p.file + "|" + p.params + "|" + p.title;
            for (const control& c : p.controls) {
                text += " " + c.id + (c.enabled ? "+" : "-");
                for (const auto& property : c.properties) text += " " + property.first + "=" + property.second;
            }
            text += "]";
        }
        log.push_back(text);
    }
    void show_devices(const device_model& d) override {
        std::string text = "devices";
        for (const auto& i : d.instances()) {
            text += " " + i.first + "=" + std::to_string(i.second.device) +
                    (i.second.second ? "/" + std::to_string(*i.second.second) : "");
        }
        for (const auto& s : d.slots()) text += " " + std::to_string(s.first.first) + "." + std::to_string(s.first.second) + "=" + s.second;
        for (const auto& r : d.registrations()) {
            for (const auto& one : r.second) text += " reg " + std::to_string(r.first) + ":" + std::to_string(one.first) + ".." + std::to_string(one.second);
        }
        log.push_back(text);
    }
    void end(const session_summary& s) override {
        std::string text = "end " + std::to_string(s.outcome) + " " + s.file + " " + std::to_string(s.expectations) + "/" +
                           std::to_string(s.failed_expectations) + "/" + std::to_string(s.faults) + " " + s.error + " " +
                           s.promise + " " + std::to_string(s.events);
        for (const std::string& p : s.problems) text += " | " + p;
        log.push_back(text);
    }
};

// Plays the same reports on a listener.
void play(session_listener& to) {
    session_config config;
    config.module = "m.so";
    config.panels = "dir with blanks";
    config.report_limit = 77;
    config.numbered_events = true;
    to.begin("x.scenario", config);
    step s;
    s.kind = step_kind::script;
    s.line = 12;
    s.source = "script index=5";
    to.begin_step(s);
    delivery d;
    d.kind = 1;
    d.what = "kind 1 info";
    d.text = std::string("v\0w", 3);
    d.device = -4;
    d.index = 2147483647;
    to.call(d);
    to.command("SD 'main'", "12", "a note");
    to.command("TG '1' '1' 'x'", "", "");
    to.command("CE '1' '1'", nullptr, "");
    to.release("hands back");
    to.diagnostics("line\n");
    to.note("n");
    to.warning("w");
    to.fault("x.scenario:12", "broken");
    to.returned("returned null");
    delivery word;
    word.kind = 4;
    word.has_word = true;
    word.word = -9;
    word.null_text = true;
    to.call(word);
    to.returned("returned null");
    step e = s;
    e.kind = step_kind::expect_none;
    e.source = "expect none";
    to.expectation(e, false, "x.scenario:13", "more came");
    panel p;
    p.id = "1";
    p.file = "p1.vorn_ui";
    p.params = "params";
    p.title = "T";
    control c;
    c.id = "1";
    c.enabled = false;
    c.properties = {{"statesheet", "dest_locked"}, {"empty", ""}};
    p.controls.push_back(c);
    panel_model panels;
    panels.show(p);
    to.show_panels(panels, "1");
    device_model devices;
    devices.set_instance("main", {12, std::nullopt});
    devices.set_instance("dual", {7, 3});
    devices.set_slot(12, 5, "0");
    devices.register_range(12, 5, 5, false);
    devices.register_range(12, 7, 9, true);
    to.show_devices(devices);
}

std::string drain(int fd) {
    std::string bytes;
    char block[4096];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(got));
    return bytes;
}

// Writes what play() reports through a wire and returns the bytes.
std::string through_wire(bool detail, bool with_end) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    {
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
            s.events = 1000000;
            writer.end(s);
        }
    }
    close(fds[1]);
    std::string bytes = drain(fds[0]);
    close(fds[0]);
    return bytes;
}

TEST(Wire, EveryReportArrivesAsItWasMade) {
    recorder direct;
    play(direct);

    const std::string bytes = through_wire(true, true);
    recorder far;
    wire_reader reader(far);
    // In pieces of every size, as a pipe may hand them over.
    for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 7 + 1) {
        ASSERT_TRUE(reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at)));
    }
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
    ASSERT_TRUE(reader.feed(bytes.data(), bytes.size()));
    for (const std::string& line : far.log) {
        EXPECT_TRUE(line.rfind("command", 0) != 0 && line.rfind("note", 0) != 0 && line.rfind("diag", 0) != 0 &&
                    line.rfind("release", 0) != 0 && line.rfind("warning", 0) != 0 && line.rfind("returned", 0) != 0)
            << line;
    }
    EXPECT_EQ(far.log.size(), 8u);  // begin, step, 2 calls, fault, expectation, panels, devices
    EXPECT_GE(reader.progress(), 5u);
    EXPECT_FALSE(reader.ended());
}

TEST(Wire, ADamagedStreamIsNoticed) {
    std::string bytes = through_wire(true, false);
    recorder far;
    wire_reader reader(far);
    std::string zero(4, '\0');
    ASSERT_TRUE(reader.feed(bytes.data(), 9));  // part of a frame: waits for the rest
    EXPECT_TRUE(far.log.empty());
    EXPECT_TRUE(reader.feed(bytes.data() + 9, bytes.size() - 9));
    EXPECT_FALSE(reader.feed(zero.data(), zero.size()));  // a frame of no length
    std::string unknown = std::string("\x01\0\0\0", 4) + "\x7f";
    recorder other;
    wire_reader fresh(other);
    EXPECT_FALSE(fresh.feed(unknown.data(), unknown.size()));  // no such frame
}

}  // namespace
