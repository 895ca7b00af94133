/*
 * Turns text or random draws into steps and plays them on a boundary_host. parseProgram cuts the
 * bytes into step records, runProgram passes them in order to runStep, and runStep maps the op
 * letter to a host call. random_program::next fills the same records without going through text,
 * so both sources rely on the same meaning of each op's fields. The live script and the replies
 * set so far stay in the host between steps, so the order of steps matters.
 */
#include "boundary_program.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vorn_protocol.h"

namespace vorn_fuzz {

namespace {

// Reads a decimal number at text[at], skipping one blank before it; cut to
// 32 bits. at moves past it and one blank after it.
std::int32_t readNumber(const std::string& line, std::size_t& at) {
    // Without digits strtoll returns 0 and leaves end at start, so at moves over blanks only: "i
    // 12 abc" reads 12, then 0, and leaves "abc" as the text.
    if (at < line.size() && line[at] == ' ') ++at;
    const char* start = line.c_str() + at;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    at += static_cast<std::size_t>(end - start);
    if (at < line.size() && line[at] == ' ') ++at;
    // strtoll stops at the 64-bit limits before the cut, so 99999999999999999999 becomes the
    // largest 64-bit value, whose low 32 bits read as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(value)));
}

// The rest of the line after the op letter and one blank.
std::string rest(const std::string& line, std::size_t from) {
    // Further blanks belong to the text: "s  x" gives " x".
    if (from < line.size() && line[from] == ' ') ++from;
    return from < line.size() ? line.substr(from) : std::string();
}

// The code and the text of r n o O lines: "r SD 12 0".
void codeAndText(const std::string& line, step& s) {
    // For "r SD 12 0" args is "SD 12 0" and blank is 2, so the code is "SD" and the text "12 0".
    // Without a second blank all of args is the code. For n and O runStep ignores the text.
    std::string args = rest(line, 1);
    const std::size_t blank = args.find(' ');
    s.code = args.substr(0, blank);
    s.text = blank == std::string::npos ? std::string() : args.substr(blank + 1);
}

}  // namespace

// Empty and unknown lines do not count towards maxSteps, and the last line needs no newline.
std::vector<step> parseProgram(const std::uint8_t* data, std::size_t size, std::size_t maxSteps) {
    std::vector<step> steps;
    std::size_t begin = 0;
    while (begin < size && steps.size() < maxSteps) {
        std::size_t end = begin;
        while (end < size && data[end] != '\n') ++end;
        // A NUL inside a line ends its text, as it would for the host.
        std::string line(reinterpret_cast<const char*>(data + begin), end - begin);
        line = std::string(line.c_str());
        // Moved on before the continues below, so a skipped line is not read again. After a last
        // line without a newline begin is size + 1, which also ends the loop.
        begin = end + 1;
        if (line.empty()) continue;
        step s;
        s.op = line[0];
        std::size_t at = 1;
        switch (s.op) {
        case 'c': case 's': case 'p': case 'q': case 'b':
            s.text = rest(line, 1);
            break;
        case 'r': case 'n': case 'o': case 'O':
            codeAndText(line, s);
            break;
        case 'i':
            // Both reads move at, so device and index must stay separate statements in this order.
            s.a = readNumber(line, at);
            s.b = readNumber(line, at);
            s.text = at < line.size() ? line.substr(at) : std::string();
            break;
        case 'u':
            s.a = readNumber(line, at);
            break;
        case 'x': case 'X':
            s.a = readNumber(line, at);
            s.text = at < line.size() ? line.substr(at) : std::string();
            break;
        case 'C': case 'd': case 'S': case 'I': case 'B':
            break;
        default:
            // Continues the while loop, so no step is stored for this line.
            continue;
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

// Works in two stages. Ops for the script's life and for replies return from the first switch, so
// a reply can be set before a script exists. The others need a live script, and are dropped if it
// cannot be created.
void runStep(boundary_host& host, const step& s) {
    switch (s.op) {
    case 'c': host.create(s.text.c_str()); return;
    case 'C': host.create(nullptr); return;
    case 'd': host.destroy(); return;
    case 'r': host.setReply(s.code, s.text); return;
    case 'n': host.setReply(s.code, std::nullopt); return;
    case 'o': host.queueReply(s.code, s.text); return;
    case 'O': host.queueReply(s.code, std::nullopt); return;
    default: break;
    }
    // A notification: the host has a script to send it to.
    if (!host.alive() && !host.create("/panels")) return;
    switch (s.op) {
    case 's': host.command(&s.text); break;
    case 'S': host.command(nullptr); break;
    case 'i': host.info(s.a, s.b, s.text); break;
    case 'I': host.infoNull(); break;
    case 'b': {
        // Only the first bar splits: "alm_1|a|b" gives the id "alm_1" and the message "a|b".
        // Without a bar the message is empty but not null; a null message is what p sends.
        const std::size_t bar = s.text.find('|');
        const std::string id = s.text.substr(0, bar);
        const std::string message = bar == std::string::npos ? std::string() : s.text.substr(bar + 1);
        host.button(&id, &message);
        break;
    }
    case 'B': host.buttonNull(); break;
    case 'p': host.button(&s.text, nullptr); break;
    case 'q': host.button(nullptr, &s.text); break;
    case 'u': host.number(s.a); break;
    case 'x':
    case 'X':
        if (s.a == vorn_kind_info || s.a == vorn_kind_button) {
            // Their data is a record: through the record builders.
            if (s.a == vorn_kind_info)
                host.info(0, 0, s.text);
            else
                host.button(&s.text, &s.text);
        } else {
            host.raw(s.a, s.op == 'x' ? &s.text : nullptr);
        }
        break;
    default: break;
    }
}

void runProgram(boundary_host& host, const std::vector<step>& steps) {
    for (const step& s : steps) runStep(host, s);
    // Runs even when the last step already deleted the script, so destroy has to accept a host
    // without one.
    host.destroy();
}

// ----- The soak's random steps.

std::string random_program::junk(std::size_t maxLength) {
    // The + 1 makes maxLength itself possible and keeps the divisor in below from being 0. The
    // text may hold newlines, which a parsed step never does.
    const std::size_t length = below(static_cast<std::uint32_t>(maxLength + 1));
    std::string text(length, ' ');
    // Bytes 1..255: a NUL would only end the text early.
    for (char& c : text) c = static_cast<char>(1 + below(255));
    return text;
}

std::string random_program::number() {
    static const std::vector<std::string> edges = {
        "0", "1", "-1", "5", "12", "2147483647", "-2147483648", "2147483648", "-2147483649",
        "99999999999999999999", "+7", " 12", "1x", "x1", "", "0x10", "007", "-0", "--1", "\t3"};
    // Gives -3 to 16. The cast comes before the subtraction because an unsigned 0 - 3 would wrap.
    if (chance(60)) return std::to_string(static_cast<int>(below(20)) - 3);
    return pick(edges);
}

// The width of each roll band is its share of 1000 steps: 120 for replies, 280 for script
// commands, and so on. Every draw advances rng_, so adding, removing or moving one changes the
// later steps of a given seed.
step random_program::next() {
    // The devices, indexes and alarm controls the steps keep returning to, so
    // that replies and reports meet the state the script is in.
    static const std::vector<std::string> instances = {"main", "aux", "", "x'y", "%1", "a b"};
    static const std::vector<std::string> sdReplies = {"12 0",   "7 3",    "'7' '3'", "",   " 12",  "12",
                                                       "abc",    "0",      "-5 2",     "2147483647 1",
                                                       "'12 0", "12 'a b' 3"};
    static const std::vector<std::string> xiReplies = {"alm_1,alm_2", "alm_1", "", ",", "alm_1,,alm_3",
                                                       "alm_x", "1,2,3", "alm_1,alm_2,alm_3,alm_4"};
    static const std::vector<std::string> tgReplies = {"value=1", "value=0", "value=7", "value=-2",
                                                       "value=4", "state=2", "value", "=", "value=",
                                                       "value=2147483648", "all=1"};
    static const std::vector<std::string> ids = {"1", "ActionAll", "AckAll", "alm_1", "alm_2", "alm_",
                                                 "2", "", "al", "actionall"};
    static const std::vector<std::string> messages = {"",          "press",    "alarm=ack", "alarm=2",
                                                      "alarm.x=2", "alarm",    "alarm=clear", "alarm=",
                                                      "alarm=9",   "alarm=-1", "other=1",  "alarm=a"};
    // Every command's code, and "*" (any command).
    static const std::vector<std::string> codes = [] {
        // Built once, on the first call, from the protocol's own count, so a command added there
        // is drawn here too.
        std::vector<std::string> all;
        for (std::int32_t c = 0; c < vorn_command_count; ++c) all.push_back(vorn_command_code(c));
        all.push_back("*");
        return all;
    }();
    step s;
    const std::uint32_t roll = below(1000);
    if (roll < 120) {
        // A reply for the commands to come.
        s.op = chance(80) ? 'r' : 'o';
        s.code = chance(90) ? pick({"SD", "TG", "XI"}) : pick(codes);
        if (chance(10)) {
            // The text stays empty here, since runStep answers with null for n and O.
            s.op = s.op == 'r' ? 'n' : 'O';
        } else if (s.code == "SD") {
            s.text = chance(85) ? pick(sdReplies) : junk(40);
        } else if (s.code == "TG") {
            s.text = chance(85) ? pick(tgReplies) : junk(40);
        } else if (s.code == "XI") {
            s.text = chance(85) ? pick(xiReplies) : junk(60);
        } else {
            s.text = chance(50) ? "ok" : junk(20);
        }
    } else if (roll < 400) {
        // Script commands.
        s.op = 's';
        const std::uint32_t which = below(100);
        if (which < 30) {
            s.text = (chance(90) ? "instance=" : "instance.main=") + (chance(90) ? pick(instances) : junk(30));
        } else if (which < 60) {
            s.text = "index=" + number();
        } else if (which < 75) {
            s.text = "raise=" + (chance(80) ? pick({"alm_1", "alm_2", "alm_", "1", ""}) : junk(10));
        } else if (which < 85) {
            s.text = chance(50) ? "count" : "count=1";
        } else if (which < 97) {
            s.text = junk(80);
        } else {
            s.op = 'S';
        }
    } else if (roll < 650) {
        // Slot reports, mostly for the slots the scripts use.
        s.op = 'i';
        if (chance(70)) {
            // 12 and 7 also begin the SD replies "12 0" and "7 3", and 5 is among the indexes
            // number() draws. Change these lists together, or reports stop matching.
            s.a = chance(60) ? 12 : 7;
            s.b = chance(60) ? 5 : static_cast<std::int32_t>(below(8));
        } else {
            s.a = static_cast<std::int32_t>(rng_());
            s.b = static_cast<std::int32_t>(rng_());
        }
        s.text = chance(85) ? pick({"0", "1", "2", "abc", "1x", "", " 1", "-1", "2147483648"}) : junk(300);
        if (chance(1)) s.op = 'I';
    } else if (roll < 930) {
        // Buttons.
        s.op = 'b';
        const std::string id = chance(90) ? pick(ids) : junk(12);
        const std::string message = chance(90) ? pick(messages) : junk(40);
        // A junk id may contain a bar itself; runStep then splits there, and the rest of the id
        // goes into the message.
        s.text = id + "|" + message;
        const std::uint32_t odd = below(100);
        if (odd < 2) {
            s.op = 'B';
        } else if (odd < 4) {
            s.op = 'p';
            // p and q pass the whole text as one argument, so the joined form is replaced by the
            // half they send.
            s.text = id;
        } else if (odd < 6) {
            s.op = 'q';
            s.text = message;
        }
    } else if (roll < 960) {
        s.op = 'u';
        s.a = static_cast<std::int32_t>(rng_());
    } else if (roll < 985) {
        // The other kinds, in and out of range.
        static const std::int32_t kinds[] = {0, 5, 6, 7, 8, -1, 9, 100, INT32_MIN, INT32_MAX};
        s.op = chance(70) ? 'x' : 'X';
        // Kinds 1 to 4 are absent because the other bands send them, so these steps end in
        // host.raw.
        s.a = kinds[below(sizeof kinds / sizeof kinds[0])];
        s.text = junk(16);
    } else if (roll < 995) {
        // A long text now and then: a long instance or slot value.
        s.op = 's';
        // The run is 1000 to 70999 characters long.
        s.text = "instance=" + std::string(1000 + below(70000), 'k');
        if (chance(50)) {
            s.op = 'i';
            s.a = 12;
            s.b = 5;
            s.text = std::string(1000 + below(70000), '1');
        }
    } else {
        // The script's life: deleted and created again.
        s.op = chance(50) ? 'd' : 'c';
        s.text = chance(80) ? "/panels" : (chance(50) ? "" : junk(30));
        // A null path is a different case from the empty path drawn above.
        if (s.op == 'c' && chance(10)) s.op = 'C';
    }
    return s;
}

}  // namespace vorn_fuzz
