// Differential fuzzing of the host command texts: each command operation,
// given fuzzer-chosen texts and integers in every argument form, must send
// exactly the bytes of the construction the protocol describes it by
// (concatenation for PS CE CD TP TG, vorn_string::arg on constant formats for
// IW SD XI, "%d" formatting for IR IP), built here with the string library;
// and debugOut must write what a plain model of its fill gives (the k-th
// lowest placeholder of the format takes the k-th argument, nothing inserted
// rescanned).
//
// Input: the first byte picks the operation and the argument forms, the
// second the integers; the rest is up to six fields separated by newlines
// (texts; a NUL ends a field early).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn_debug_output.h"
#include "vorn_script_helper.h"

namespace {

// Prints at most 300 characters of each text, so two long texts that differ only later look alike
// here. The abort is what makes the fuzzer report the input as a crash.
[[noreturn]] void mismatch(const char* what, const std::string& sent, const std::string& expected) {
    std::fprintf(stderr, "\ncommand text: %s\n  sent     \"%s\"\n  expected \"%s\"\n", what,
                 sent.substr(0, 300).c_str(), expected.substr(0, 300).c_str());
    std::abort();
}

// Copies by length() rather than up to the first NUL, so the comparison sees every byte the string
// claims to have.
std::string str(const vorn_string& s) { return std::string(s.c_str(), s.length()); }

// The host: keeps the last command text; answers nothing.
class capture_host : public vorn_client_callback {
public:
    // Another kind or a null text stops the run at once. The text is copied so that it can be
    // compared after the operation has returned, and count lets run() notice a missing or second
    // command. The null answer means lookups get no reply: only the sending side is checked here.
    void* callback(void* data, int32_t kind) override {
        if (kind != vorn_kind_command || data == nullptr) std::abort();
        last = static_cast<const char*>(data);
        ++count;
        return nullptr;
    }
    std::string last;
    int count = 0;
};

// Gives run() an object to call the command operations on. No notification is sent to it, so its
// handlers just return empty results.
class script : public vorn_script_helper {
public:
    script(vorn_client_callback* host, const char* path) : vorn_script_helper(host, path) {}
    void buttonCallback(buttonNotify*) override {}
    int32_t infoCallback(infoNotify*) override { return 0; }
    vorn_string commandCallback(commandNotify*) override { return vorn_string(); }
    void numberCallback(int32_t) override {}
};

// Lives on from one input to the next, so it must be cleared before keepDebug is installed. Pieces
// are appended, so output written in several calls is compared as one text.
std::string debugText;
void keepDebug(const char* text, void*) { debugText += text; }

// Four of the five selector values give edge cases; the fifth hashes the field, so the fuzzer can
// reach other integers by changing its text. The hash wraps as unsigned arithmetic, and an empty
// field leaves the starting value, -2128831035 once cast.
int32_t pickNumber(unsigned selector, const std::string& field) {
    switch (selector % 5) {
    case 0: return INT32_MIN;
    case 1: return INT32_MAX;
    case 2: return 0;
    case 3: return -1;
    default: {
        uint32_t hash = 2166136261u;
        for (const char c : field) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        return static_cast<int32_t>(hash);
    }
    }
}

// The longest result, "-2147483648", takes 12 bytes with its NUL, so 16 are enough.
std::string decimal(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return text;
}

// A placeholder at text[i], as vorn_string::arg reads it; 0 for none.
unsigned placeholderModel(const std::string& text, std::size_t i, std::size_t& next) {
    // The first digit must be 1 to 9 and at most one more is taken: "%0" is plain text, and "%123"
    // is placeholder 12 followed by a 3. Results are therefore 1 to 99, and next is set only when
    // one is found.
    if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '1' || text[i + 1] > '9') return 0;
    unsigned number = static_cast<unsigned>(text[i + 1] - '0');
    next = i + 2;
    if (next < text.size() && text[next] >= '0' && text[next] <= '9') {
        number = number * 10 + static_cast<unsigned>(text[next] - '0');
        ++next;
    }
    return number;
}

// Needs two passes, since a placeholder's argument depends on all the numbers in the format. For
// "%3 %1 %3" with the arguments A and B, 1 ranks first and 3 second, giving "B A B".
std::string debugModel(const std::string& format, const std::vector<std::string>& args) {
    std::vector<unsigned> numbers;
    for (std::size_t i = 0; i < format.size();) {
        std::size_t next = 0;
        const unsigned number = placeholderModel(format, i, next);
        if (number == 0) {
            ++i;
            continue;
        }
        numbers.push_back(number);
        i = next;
    }
    // The k-th lowest distinct number takes argument k (k below 9).
    std::vector<int> slot(100, -1);
    int k = 0;
    for (unsigned number = 1; number < 100 && k < 9; ++number) {
        // The break counts a repeated number once, so both places share one argument.
        for (const unsigned seen : numbers) {
            if (seen == number) {
                slot[number] = k++;
                break;
            }
        }
    }
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        std::size_t next = 0;
        const unsigned number = placeholderModel(format, i, next);
        // A tenth distinct number has no slot and is copied as it stands, character by character.
        // One with a slot but no argument becomes empty: with the five arguments run() passes,
        // that is the sixth to ninth.
        if (number != 0 && slot[number] >= 0) {
            const std::size_t at = static_cast<std::size_t>(slot[number]);
            out += at < args.size() ? args[at] : std::string();
            i = next;
        } else {
            out += format[i++];
        }
    }
    return out;
}

// op % 10 picks the operation and higher bits of the same byte the argument form; the low four
// bits alone cover all ten remainders, so each operation meets each form. numbers picks n1 by its
// remainder by 5, n2 by that of its quotient, and flag by its top bit. f[5] serves twice, as the
// panel directory and as the source of n2.
void run(unsigned op, unsigned numbers, const std::vector<std::string>& f) {
    const vorn_string a(f[0].c_str()), b(f[1].c_str()), c(f[2].c_str()), d(f[3].c_str());
    const bool plain = (op & 0x10) != 0;  // the operations' const char* forms
    const bool views = !plain && (op & 0x20) != 0;  // vorn_text_arg
    const int32_t n1 = pickNumber(numbers, f[4]);
    const int32_t n2 = pickNumber(numbers / 5, f[5]);
    const bool flag = (numbers & 0x80) != 0;
    capture_host host;
    script s(&host, f[5].c_str());
    std::string expected;
    switch (op % 10) {
    case 0: {
        vorn_string text = "PS '" + a + "' '";
        // An empty directory adds no slash either. With the directory "/panels", a "main", b "x"
        // and c empty, the text is PS 'main' '/panels/x'; a non-empty c adds a third quoted part.
        if (f[5].size() != 0) {
            text += f[5].c_str();
            text += "/";
        }
        text += b;
        text += "'";
        if (c.length() != 0) {
            text += " '";
            text += c;
            text += "'";
        }
        expected = str(text);
        if (plain) s.panelShow(f[0].c_str(), f[1].c_str(), f[2].c_str());
        else if (views) s.panelShow(vorn_text_arg(a), vorn_text_arg(b), vorn_text_arg(c));
        else s.panelShow(a, b, c);
        break;
    }
    case 1:
    case 2: {
        const char* code = op % 10 == 1 ? "CE" : "CD";
        expected = str(vorn_string(code) + " '" + a + "' '" + b + "'");
        // The view form swaps one text for the integer n1, second for CE and first for CD, so both
        // positions are tried with a number. expected is then rebuilt to match: a "x" and n1 -1
        // give CE 'x' '-1'.
        if (op % 10 == 1) {
            if (plain) s.controlEnable(f[0].c_str(), b);
            else if (views) s.controlEnable(vorn_text_arg(a), vorn_text_arg(n1));
            else s.controlEnable(a, b);
            if (views) expected = str(vorn_string(code) + " '" + a + "' '" + decimal(n1).c_str() + "'");
        } else {
            if (plain) s.controlDisable(a, f[1].c_str());
            else if (views) s.controlDisable(n1, vorn_text_arg(b));
            else s.controlDisable(a, b);
            if (views) expected = str(vorn_string(code) + " '" + decimal(n1).c_str() + "' '" + b + "'");
        }
        break;
    }
    case 3:
        expected = str("TP '" + a + "=" + b + "' '" + c + "' '" + d + "'");
        // The plain and view calls mix in vorn_string arguments on purpose of the test: the text
        // sent must not depend on which form each argument takes.
        if (plain) s.textPut(f[0].c_str(), f[1].c_str(), c, f[3].c_str());
        else if (views) s.textPut(vorn_text_arg(a), b, vorn_text_arg(c), d);
        else s.textPut(a, b, c, d);
        break;
    case 4: {
        // The first argument goes last: textGet(a, b, c) sends b, c, a.
        expected = str("TG '" + b + "' '" + c + "' '" + a + "'");
        vorn_string out;
        if (plain) s.textGet(f[0].c_str(), f[1].c_str(), f[2].c_str(), out);
        else s.textGet(a, b, c, out);
        break;
    }
    case 5: {
        // a is joined between two finished pieces instead of going through arg, so a "%1" inside
        // it stays as typed. With n1 12, a "abc", n2 5 and flag set, the text is IW 12 'abc' 5 1.
        const vorn_string head = vorn_string("IW %1 '").arg(n1, '\0', 0, 10);
        const vorn_string tail = vorn_string("' %1 %2").arg(n2, '\0', 0, 10).arg(flag ? 1 : 0, '\0', 0, 10);
        expected = str(head + a + tail);
        debugText.clear();
        vorn_debug_set_sink(keepDebug, nullptr);
        if (plain) s.infoWrite(n1, f[0].c_str(), n2, flag);
        else s.infoWrite(n1, a, n2, flag);
        vorn_debug_set_sink(nullptr, nullptr);
        // 256 characters pass silently and 257 warn. The warning does not shorten anything:
        // expected still holds the whole text.
        const std::string warning = a.length() > 256 ? "The IW string is too long (max 256 chars)\n" : "";
        if (debugText != warning) mismatch("the IW warning", debugText, warning);
        break;
    }
    case 6: {
        char text[80];
        // Three numbers of up to 11 characters and the longer format need 45 bytes with the NUL,
        // well within 80.
        std::snprintf(text, sizeof text, flag ? "IR %d %d %d 'ADD'" : "IR %d %d %d", static_cast<int>(n1),
                      static_cast<int>(n2), static_cast<int>(n1 ^ n2));
        expected = text;
        s.infoRegister(n1, n2, n1 ^ n2, flag);
        break;
    }
    // Signed subtraction could overflow here: INT32_MAX minus INT32_MIN wraps to -1 instead. n2
    // goes first in both the format and the call, the reverse of case 6.
    case 7: {
        // A third number from the two, wrapping as unsigned arithmetic does.
        const int32_t n3 = static_cast<int32_t>(static_cast<uint32_t>(n2) - static_cast<uint32_t>(n1));
        char text[80];
        std::snprintf(text, sizeof text, "IP %d %d %d", static_cast<int>(n2), static_cast<int>(n1),
                      static_cast<int>(n3));
        expected = text;
        s.infoPoll(n2, n1, n3);
        break;
    }
    case 8:
        if (op & 0x40) {
            // Built from two formats because a second arg on a joined one could fill a placeholder
            // that came in with a. With a "%1" and b "x" the result must be XI '%1' 'x'.
            expected = str(vorn_string("XI '%1' '").arg(a) + vorn_string("%1'").arg(b));
            if (plain) s.controlListGet(f[0].c_str(), f[1].c_str());
            else s.controlListGet(a, b);
        } else {
            expected = str(vorn_string("SD '%1'").arg(a));
            if (plain) s.instanceLookup(f[0].c_str(), nullptr, nullptr);
            else s.instanceLookup(a, nullptr, nullptr);
        }
        break;
    default: {
        // f[0] is the format, so the arguments start at f[1]. This case returns early because
        // debugOut must send no command, while the checks after the switch demand exactly one.
        const std::vector<std::string> args = {f[1], f[2], f[3], f[4], f[5]};
        expected = debugModel(f[0], args);
        debugText.clear();
        vorn_debug_set_sink(keepDebug, nullptr);
        s.debugOut(a, b, c, d, vorn_string(f[4].c_str()), vorn_string(f[5].c_str()));
        vorn_debug_set_sink(nullptr, nullptr);
        if (debugText != expected) mismatch("debugOut", debugText, expected);
        if (host.count != 0) mismatch("debugOut sent a command", host.last, "");
        return;
    }
    }
    // Checked before the text, since last holds only the final command and could match even if
    // another went out before it.
    if (host.count != 1) mismatch("not exactly one command sent", host.last, expected);
    if (host.last != expected) mismatch("a command text differs from its construction", host.last, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::vector<std::string> fields(6);
    std::size_t field = 0;
    for (std::size_t i = 2; i < size; ++i) {
        // Only the first five newlines separate; later ones stay in the sixth field. Fields the
        // input does not reach remain empty, so run() can index all six. NULs are cut after the
        // split, so one shortens its own field and leaves the following fields whole.
        if (data[i] == '\n' && field + 1 < fields.size()) {
            ++field;
            continue;
        }
        fields[field] += static_cast<char>(data[i]);
    }
    // A NUL ends a text, as for every plain text the operations take.
    for (std::string& f : fields) f = std::string(f.c_str());
    run(data[0], data[1], fields);
    return 0;
}
