// vorn_string: a single-byte text of the string library.
//
// Decisions for points the library leaves open:
// - Short texts (up to vorn_string::inlineCapacity characters) live inline,
//   longer ones on the C heap, which grows geometrically. Every operation is
//   linear in the lengths of the texts it touches.
// - Equality is exact and case-sensitive, byte for byte; a null plain text
//   equals the empty text.
// - The integer of a text is what atoi gives: leading blanks (space, \t, \n,
//   \v, \f, \r), an optional + or -, then decimal digits up to the first
//   non-digit; 0 for a text that does not begin with a number. A number beyond
//   the 32-bit range saturates at INT_MAX or INT_MIN (no undefined overflow).
// - split cuts at the first occurrence of the separator; without it the whole
//   text goes left, the right part is empty and the result is -1.
// - arg replaces every occurrence of the lowest-numbered placeholder still
//   present (%1 to %99) in one pass, never rescanning what it inserted; a text
//   without placeholders comes back unchanged. A placeholder is % followed by
//   a digit 1-9 and, when present, one more digit: "%10" is placeholder 10 (not
//   %1 followed by 0), "%123" is placeholder 12 followed by 3, "%0" and "%05"
//   are not placeholders. Inserted text is plain: a later call sees it like the
//   rest of the text.
// - A failed allocation leaves the text as it was (an append is dropped); a
//   new text that cannot be allocated comes out empty. No operation throws.
// - A moved-from text is empty and can be used again.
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
    // The count bytes from text (not NUL-terminated; text may be null when
    // count is 0); copied, the caller keeps them.
    vorn_string(const char* text, unsigned count);
    vorn_string(const vorn_string& other);
    vorn_string(vorn_string&& other) noexcept;
    // The integer in base 2..36 (any other base counts as 10), digits 0-9 then
    // a-z, a leading - for a negative value (INT_MIN included), no + and no
    // leading zeros: (1, 0, 0, 10) gives "1". When fill is not NUL and width is
    // above the character count (sign included), fill pads on the left up to
    // width characters; the fill '0' goes between the sign and the digits
    // ("-005"), any other fill before the sign ("  -5").
    vorn_string(int value, char fill, int width, int base);
    virtual ~vorn_string();

    vorn_string& operator=(const vorn_string& other);
    vorn_string& operator=(vorn_string&& other) noexcept;
    // text may be null (gives the empty text); it is copied.
    vorn_string& operator=(const char* text);

    // other may be this text itself (s += s).
    vorn_string& operator+=(const vorn_string& other);
    // text may be null (appends nothing) or point into this text; it is copied.
    vorn_string& operator+=(const char* text);

    // text may be null (equals the empty text).
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    // Byte for byte over both lengths.
    bool operator==(const vorn_string& other) const;
    bool operator!=(const vorn_string& other) const { return !(*this == other); }

    unsigned length() const { return len_; }
    int toInt() const;
    // The integer a plain text spells, read as toInt() reads a text; null
    // gives 0. text is only read.
    static int toInt(const char* text);
    explicit operator int() const { return toInt(); }

    // The text, NUL-terminated, never null; owned by this object and valid
    // while it lives and is unchanged.
    operator const char*() const { return data_; }
    const char* c_str() const { return data_; }

    // A new text with the lowest-numbered placeholder still present replaced
    // by value (copied; a null value inserts nothing). Empty when memory ran out.
    vorn_string arg(const vorn_string& value) const;
    vorn_string arg(const char* value) const;
    vorn_string arg(int value, char fill, int width, int base) const;

    // Puts the part before the first separator into left and the part after it
    // into right. Returns the separator's position, or -1 when it is absent.
    // left or right may be this text itself. When memory runs out, left and
    // right are left as they were and the result is -1.
    int split(char separator, vorn_string& left, vorn_string& right) const;

    // Objects of the library live on the C heap; a failed allocation yields
    // null, never a throw.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Builds a text in storage the caller owns and releases (containers);
    // nothing is allocated.
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    // Appends count bytes starting at text (not NUL-terminated; may point into
    // this text); for builders.
    vorn_string& append(const char* text, unsigned count);
    // Makes room for capacity characters without changing the text; false when
    // memory ran out.
    bool reserve(unsigned capacity);

private:
    bool grow(unsigned needed);
    void assign(const char* text, unsigned count);
    void takeFrom(vorn_string& other);

    char* data_;
    unsigned len_;
    unsigned cap_;
    char inline_[inlineCapacity + 1];
};

// Concatenation: each gives a new text. A temporary on the left is appended to
// in place. A null plain text counts as empty. When memory runs out the new
// text is empty (a temporary on the left comes back unchanged).
VORN_STRING_API vorn_string operator+(const vorn_string& a, const vorn_string& b);
VORN_STRING_API vorn_string operator+(const vorn_string& a, const char* b);
VORN_STRING_API vorn_string operator+(const char* a, const vorn_string& b);
VORN_STRING_API vorn_string operator+(vorn_string&& a, const vorn_string& b);
VORN_STRING_API vorn_string operator+(vorn_string&& a, const char* b);

// A plain text on the left compares as on the right (not as pointers).
inline bool operator==(const char* a, const vorn_string& b) { return b == a; }
inline bool operator!=(const char* a, const vorn_string& b) { return !(b == a); }
