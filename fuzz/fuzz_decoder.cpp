// Fuzzes decodeVORNString on arbitrary texts and quote characters: the first
// input byte is the quote character, the rest the text (each text is also
// decoded with the single quote the SD reply uses). The decoder must keep its
// invariants (0 to 32 tokens, every token a view into its own buffer, tokens
// beyond count the shared empty text, the caller's text untouched, nothing
// leaked) and agree with a plain model of the decode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decodeVORNString.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& text, char quote) {
    std::fprintf(stderr, "\ndecodeVORNString: %s for the text \"%s\" with quote 0x%02x\n", what,
                 text.substr(0, 200).c_str(), static_cast<unsigned>(static_cast<unsigned char>(quote)));
    std::abort();
}

// The decode as a model: blanks (space only) outside quotes end a token, runs
// of them make no empty tokens; a quote opens a quoted part that blanks do not
// end; a closing quote ends it, and quotes that enclosed nothing still make an
// (empty) token; token 0 starts at the first character, so a leading blank or
// quote makes it empty; at most 32 tokens, the scan ending where a 33rd would
// begin.
std::vector<std::string> decodeModel(const std::string& text, char quote) {
    std::vector<std::string> tokens;
    if (text.empty()) return tokens;
    std::string current;
    bool inQuote = false;
    bool separated = false;  // the previous character was a separator or quote
    tokens.emplace_back();
    std::size_t open = 0;    // index of the token being filled
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool starts = false;
        bool isSeparator = false;
        if (!inQuote) {
            if (c == quote) {
                inQuote = true;
                isSeparator = true;
            } else if (c == ' ') {
                isSeparator = true;
            } else {
                starts = separated;
            }
        } else if (c == quote) {
            inQuote = false;
            isSeparator = true;
            starts = separated;  // an empty quoted token
        } else {
            starts = separated;
        }
        if (starts) {
            if (tokens.size() == 32) break;
            tokens.emplace_back();
            open = tokens.size() - 1;
        }
        if (isSeparator) {
            // Ends the open token; an empty token started at a quote stays empty.
            separated = true;
            open = static_cast<std::size_t>(-1);
        } else {
            separated = false;
            if (open != static_cast<std::size_t>(-1)) tokens[open] += c;
        }
    }
    return tokens;
}

void check(const char* input, char quote) {
    const std::string before = input != nullptr ? input : "";
    decodeVORNString decoder(input, quote);
    if (input != nullptr && before != input) mismatch("the caller's text changed", before, quote);
    if (decoder.quote != quote) mismatch("quote not kept", before, quote);
    if (decoder.count < 0 || decoder.count > decodeVORNString::maxTokens) mismatch("count out of range", before, quote);
    const std::size_t length = before.size();
    if (length == 0 && (decoder.buffer != nullptr || decoder.count != 0))
        mismatch("a buffer or tokens for the empty text", before, quote);
    if (length != 0 && (decoder.buffer == nullptr || decoder.tokens[0] != decoder.buffer))
        mismatch("token 0 not at the start of the buffer", before, quote);
    const char* empty = decoder.tokens[decodeVORNString::maxTokens - 1];
    for (int i = 0; i < decodeVORNString::maxTokens; ++i) {
        const char* token = decoder.tokens[i];
        if (token == nullptr) mismatch("a null token", before, quote);
        if (i < decoder.count) {
            if (token < decoder.buffer || token > decoder.buffer + length)
                mismatch("a token outside the buffer", before, quote);
        } else if (token[0] != '\0' || (decoder.count < decodeVORNString::maxTokens && token != empty)) {
            mismatch("a token beyond count not the shared empty text", before, quote);
        }
    }
    const std::vector<std::string> model = decodeModel(before, quote);
    if (model.size() != static_cast<std::size_t>(decoder.count)) mismatch("count differs from the model", before, quote);
    for (std::size_t i = 0; i < model.size(); ++i)
        if (model[i] != decoder.tokens[i]) mismatch("a token differs from the model", before, quote);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    check(nullptr, '\'');
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char quote = static_cast<char>(data[0]);
    // An exact-size, NUL-terminated copy of the rest; a NUL ends the text.
    char* text = static_cast<char*>(std::malloc(size));
    if (text == nullptr) return 0;
    std::memcpy(text, data + 1, size - 1);
    text[size - 1] = '\0';
    check(text, quote);
    if (quote != '\'') check(text, '\'');
    // The decoder on the heap, as a component may make one.
    decodeVORNString* heap = new decodeVORNString(text, quote);
    delete heap;
    std::free(text);
    return 0;
}
