// decodeVORNString: blank-separated, optionally quoted tokens, split in place.
#include "decodeVORNString.h"

#include <stdlib.h>
#include <string.h>

namespace {
// Below this length a plain byte loop is quicker than the calls of memchr.
const size_t shortText = 48;

// The empty text every token beyond count points to.
const char emptyToken[1] = {'\0'};
}  // namespace

decodeVORNString::decodeVORNString(const char* text, char quoteCharacter)
    : count(0), buffer(nullptr), quote(quoteCharacter) {
    for (int i = 0; i < maxTokens; ++i) tokens[i] = emptyToken;

    if (text == nullptr || text[0] == '\0') return;
    const size_t length = strlen(text);
    buffer = static_cast<char*>(malloc(length + 1));
    if (buffer == nullptr) return;  // no memory: decoded as the empty text
    memcpy(buffer, text, length + 1);

    // Token 0 always starts at the first character, so a text that begins
    // with a blank or a quote has an empty token 0.
    tokens[0] = buffer;
    if (length < shortText) {
        decodeShort(length);
        return;
    }
    // Longer texts: only the first character of a run of ordinary characters
    // can start a token, so each run is skipped with memchr, inside quotes to
    // the closing quote, outside to the next blank or quote (each found once
    // and kept until passed).
    int32_t k = 0;
    bool inQuote = false;
    size_t nextBlank = 0;  // position of the next blank at or after i, or length
    size_t nextQuote = 0;  // likewise for the quote character
    bool blankKnown = false;
    bool quoteKnown = false;
    // The text holds no NUL of its own: a NUL before i is a separator or
    // quote replaced here.
    const char* const start = buffer;
    const auto afterSeparator = [start](size_t i) { return i > 0 && start[i - 1] == '\0'; };
    const auto find = [start, length](size_t from, char c) {
        const void* at = memchr(start + from, c, length - from);
        return at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - start) : length;
    };
    size_t i = 0;
    while (i < length) {
        if (inQuote) {
            const size_t close = find(i, quote);
            if (close > i && afterSeparator(i)) {
                if (k + 1 >= maxTokens) break;  // a 33rd token would begin here
                tokens[++k] = buffer + i;
            }
            if (close == length) break;  // no closing quote: the token runs to the end
            // Quotes that enclosed nothing still make an (empty) token.
            const bool enclosedNothing = close == i && afterSeparator(close);
            buffer[close] = '\0';
            inQuote = false;
            if (enclosedNothing) {
                if (k + 1 >= maxTokens) break;
                tokens[++k] = buffer + close;
            }
            i = close + 1;
            continue;
        }
        const char c = buffer[i];
        if (c == quote) {  // tested first: a blank may be the quote character
            buffer[i] = '\0';
            inQuote = true;
            ++i;
        } else if (c == ' ') {
            buffer[i] = '\0';
            ++i;
        } else {
            if (afterSeparator(i)) {
                if (k + 1 >= maxTokens) break;
                tokens[++k] = buffer + i;
            }
            if (!blankKnown || nextBlank < i) {
                nextBlank = find(i, ' ');
                blankKnown = true;
            }
            if (!quoteKnown || nextQuote < i) {
                nextQuote = find(i, quote);
                quoteKnown = true;
            }
            i = nextBlank < nextQuote ? nextBlank : nextQuote;
        }
    }
    count = k + 1;
}

// The byte-by-byte decode of a short text (tokens[0] is set).
void decodeVORNString::decodeShort(size_t length) {
    // Buffer, quote and token count in locals: a store through a char
    // pointer could be a store to any field, which would make the compiler
    // read each one back.
    char* const copy = buffer;
    const char q = quote;
    int32_t k = 0;
    bool inQuote = false;
    // Whether the character before i was replaced by NUL (the text holds no
    // NUL of its own), kept in a register rather than read back.
    bool afterSeparator = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = copy[i];
        bool startsToken = false;
        bool separator = true;
        if (!inQuote) {
            if (c == q) {
                copy[i] = '\0';
                inQuote = true;
            } else if (c == ' ') {
                copy[i] = '\0';
            } else {
                startsToken = afterSeparator;
                separator = false;
            }
        } else if (c == q) {
            copy[i] = '\0';
            inQuote = false;
            // Quotes that enclosed nothing still make an (empty) token.
            startsToken = afterSeparator;
        } else {
            startsToken = afterSeparator;
            separator = false;
        }
        if (startsToken) {
            if (k + 1 >= maxTokens) break;  // a 33rd token would begin here
            tokens[++k] = copy + i;
        }
        afterSeparator = separator;
    }
    count = k + 1;
}

decodeVORNString::~decodeVORNString() { free(buffer); }

void* decodeVORNString::operator new(size_t size) noexcept { return malloc(size); }

void decodeVORNString::operator delete(void* block) noexcept { free(block); }
