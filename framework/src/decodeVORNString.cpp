// decodeVORNString: blank-separated, optionally quoted tokens, split in place.
#include "decodeVORNString.h"

#include <stdlib.h>
#include <string.h>

namespace {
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
    int32_t k = 0;
    bool inQuote = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = buffer[i];
        // The text holds no NUL of its own: a NUL before i is a separator or
        // quote replaced below.
        const bool afterSeparator = i > 0 && buffer[i - 1] == '\0';
        bool startsToken = false;
        if (!inQuote) {
            if (c == quote) {
                buffer[i] = '\0';
                inQuote = true;
            } else if (c == ' ') {
                buffer[i] = '\0';
            } else {
                startsToken = afterSeparator;
            }
        } else if (c == quote) {
            buffer[i] = '\0';
            inQuote = false;
            // Quotes that enclosed nothing still make a (empty) token.
            startsToken = afterSeparator;
        } else {
            startsToken = afterSeparator;
        }
        if (startsToken) {
            if (k + 1 >= maxTokens) break;  // a 33rd token would begin here
            ++k;
            tokens[k] = buffer + i;
        }
    }
    count = k + 1;
}

decodeVORNString::~decodeVORNString() { free(buffer); }

void* decodeVORNString::operator new(size_t size) noexcept { return malloc(size); }

void decodeVORNString::operator delete(void* block) noexcept { free(block); }
