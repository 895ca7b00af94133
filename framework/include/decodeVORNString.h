// decodeVORNString: splits a host reply into up to 32 blank-separated tokens,
// in place. A token may be enclosed in quote characters so that it can hold
// blanks; only the space character (code 32) separates tokens.
//
// tokens[i] for i below maxTokens is always a valid text: a view into the
// decoder's own copy of the reply, or the shared empty text beyond count.
#pragma once

#include <stddef.h>
#include <stdint.h>

class decodeVORNString {
public:
    enum { maxTokens = 32 };

    // text: NUL-terminated, or null; copied, the caller keeps it.
    decodeVORNString(const char* text, char quote);
    virtual ~decodeVORNString();

    decodeVORNString(const decodeVORNString&) = delete;
    decodeVORNString& operator=(const decodeVORNString&) = delete;

    const char* tokens[maxTokens];
    int32_t count;
    char* buffer;  // owned copy of the text, freed by the destructor; null for a null or empty text
    char quote;

    // Decoders live on the C heap; null when memory ran out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    void decodeShort(size_t length);
};
