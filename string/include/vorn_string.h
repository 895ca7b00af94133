// vorn_string: a single-byte text of the string library.
//
// Decisions for points the library leaves open:
// - Short texts (up to vorn_string::inlineCapacity characters) live inline,
//   longer ones on the C heap, which grows geometrically.
// - Equality is exact and case-sensitive.
// - The integer of a text is what atoi gives (leading blanks, a sign, digits;
//   0 for a text that does not begin with a number).
// - split cuts at the first occurrence of the separator; without it the whole
//   text goes left and the right part is empty.
// - arg replaces every occurrence of the lowest-numbered placeholder still
//   present (%1 to %99) in one pass, never rescanning what it inserted; a text
//   without placeholders comes back unchanged.
// - A failed allocation leaves the text as it was (an append is dropped); no
//   operation throws.
#pragma once

#include <stddef.h>

#include "vorn_string_api.h"

class VORN_STRING_API vorn_string {
public:
    // Characters that fit without a heap allocation (NUL not counted).
    static const unsigned inlineCapacity = 71;

    vorn_string();
    // text may be null (gives the empty text); it is copied, the caller keeps it.
    vorn_string(const char* text);
    vorn_string(const vorn_string& other);
    vorn_string(vorn_string&& other) noexcept;
    // The integer in base 2..36, padded on the left with fill up to width
    // characters when fill is not NUL and width is above the digit count.
    vorn_string(int value, char fill, int width, int base);
    virtual ~vorn_string();

    vorn_string& operator=(const vorn_string& other);
    vorn_string& operator=(vorn_string&& other) noexcept;
    // text may be null (gives the empty text); it is copied.
    vorn_string& operator=(const char* text);

    vorn_string& operator+=(const vorn_string& other);
    // text may be null (appends nothing); it is copied.
    vorn_string& operator+=(const char* text);

    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }

    unsigned length() const { return len_; }
    int toInt() const;
    explicit operator int() const { return toInt(); }

    // The text, NUL-terminated, never null; owned by this object and valid
    // while it lives and is unchanged.
    operator const char*() const { return data_; }
    const char* c_str() const { return data_; }

    // A new text with the lowest-numbered placeholder still present replaced
    // by value (copied).
    vorn_string arg(const vorn_string& value) const;
    vorn_string arg(const char* value) const;
    vorn_string arg(int value, char fill, int width, int base) const;

    // Puts the part before the first separator into left and the part after it
    // into right. Returns the separator's position, or -1 when it is absent.
    int split(char separator, vorn_string& left, vorn_string& right) const;

    // Objects of the library live on the C heap; a failed allocation yields
    // null, never a throw.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Appends count bytes starting at text (not NUL-terminated); for builders.
    vorn_string& append(const char* text, unsigned count);
    // Makes room for capacity characters without changing the text.
    bool reserve(unsigned capacity);

private:
    bool grow(unsigned needed);
    void assign(const char* text, unsigned count);

    char* data_;
    unsigned len_;
    unsigned cap_;
    char inline_[inlineCapacity + 1];
};

// Concatenation: each gives a new text. A temporary on the left is appended to
// in place.
VORN_STRING_API vorn_string operator+(const vorn_string& a, const vorn_string& b);
VORN_STRING_API vorn_string operator+(const vorn_string& a, const char* b);
VORN_STRING_API vorn_string operator+(const char* a, const vorn_string& b);
VORN_STRING_API vorn_string operator+(vorn_string&& a, const vorn_string& b);
VORN_STRING_API vorn_string operator+(vorn_string&& a, const char* b);
