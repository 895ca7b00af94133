// Fuzzes parsedCommand on arbitrary texts: the structure must keep its
// invariants (every pointer into its own buffer or at the shared empty text,
// 0 to 32 sub-fields, the caller's text untouched, nothing leaked) and agree
// with a plain model of the parse: name up to the first "." or "=", sub-fields
// up to the next, the value after the first "=", the scan ending once 32
// sub-fields exist.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parsedCommand.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& text) {
    std::fprintf(stderr, "\nparsedCommand: %s for the text \"%s\"\n", what, text.substr(0, 200).c_str());
    std::abort();
}

struct model {
    std::string name;
    std::vector<std::string> subs;
    std::string value;
    bool hasValue = false;
};

model parseModel(const std::string& text) {
    model m;
    std::size_t i = 0;
    // The name: up to the first "." or "=".
    while (i < text.size() && text[i] != '.' && text[i] != '=') ++i;
    m.name = text.substr(0, i);
    while (i < text.size()) {
        if (m.subs.size() == parsedCommand::maxSubs) return m;
        if (text[i] == '=') {
            m.hasValue = true;
            m.value = text.substr(i + 1);
            return m;
        }
        // A ".": a sub-field up to the next "." or "=", or to the end when it
        // is the 32nd (the scan stops there).
        const std::size_t start = ++i;
        if (m.subs.size() + 1 == parsedCommand::maxSubs) {
            m.subs.push_back(text.substr(start));
            return m;
        }
        while (i < text.size() && text[i] != '.' && text[i] != '=') ++i;
        m.subs.push_back(text.substr(start, i - start));
    }
    return m;
}

bool within(const char* p, const parsedCommand& c, std::size_t length) {
    return c.buffer != nullptr && p >= c.buffer && p <= c.buffer + length;
}

void check(const char* input) {
    const std::string before = input != nullptr ? input : "";
    parsedCommand command;
    if (!command.build(input)) mismatch("build failed (no memory)", before);
    if (input != nullptr && before != input) mismatch("the caller's text changed", before);
    const std::size_t length = before.size();
    if (length == 0) {
        if (command.buffer != nullptr) mismatch("a buffer for the empty text", before);
        if (command.name != parsedCommand::empty || command.value != parsedCommand::empty)
            mismatch("name or value not the empty sentinel", before);
        if (command.subCount != 0 || command.hasValue != 0) mismatch("fields set for the empty text", before);
    } else {
        if (command.buffer == nullptr) mismatch("no buffer", before);
        if (command.name != command.buffer) mismatch("name not at the start of the buffer", before);
    }
    if (command.subCount < 0 || command.subCount > parsedCommand::maxSubs) mismatch("subCount out of range", before);
    for (int i = 0; i < parsedCommand::maxSubs; ++i) {
        if (i < command.subCount) {
            if (!within(command.subs[i], command, length)) mismatch("a sub-field outside the buffer", before);
        } else if (command.subs[i] != parsedCommand::empty) {
            mismatch("an unset sub-field not the empty sentinel", before);
        }
    }
    if (command.hasValue > 1) mismatch("hasValue neither 0 nor 1", before);
    if (command.hasValue ? !within(command.value, command, length) : command.value != parsedCommand::empty)
        mismatch("value pointer", before);

    const model m = parseModel(before);
    if (m.name != command.name) mismatch("name differs from the model", before);
    if (m.subs.size() != static_cast<std::size_t>(command.subCount)) mismatch("subCount differs from the model", before);
    for (std::size_t i = 0; i < m.subs.size(); ++i)
        if (m.subs[i] != command.subs[i]) mismatch("a sub-field differs from the model", before);
    if (m.hasValue != (command.hasValue == 1)) mismatch("hasValue differs from the model", before);
    if (m.value != command.value) mismatch("value differs from the model", before);
    command.release();
    if (command.buffer != nullptr) mismatch("buffer not cleared by release", before);
    command.release();  // a second release frees nothing
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    check(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size, NUL-terminated copy; a NUL in the input ends the text.
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (text == nullptr) return 0;
    std::memcpy(text, data, size);
    text[size] = '\0';
    check(text);
    std::free(text);
    return 0;
}
