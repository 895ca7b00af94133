// vorn_string: inline storage for short texts, a geometrically growing C heap
// block for longer ones. C runtime only.
#include "vorn_string.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Largest text a vorn_string holds: its length and length + 1 fit in unsigned.
const unsigned maxLength = UINT_MAX - 1u;

// Measures a NUL-terminated text; false when it is too long for a vorn_string.
bool measure(const char* text, unsigned& count) {
    if (!text) {
        count = 0;
        return true;
    }
    const size_t n = strlen(text);
    if (n > maxLength) return false;
    count = static_cast<unsigned>(n);
    return true;
}

// Copies count bytes (count of at most 16) with fixed-size moves, two that
// overlap when count lies between their sizes: no call for the short texts
// most vorn_strings hold.
inline void copyShort(char* out, const char* text, size_t count) {
    if (count >= 8) {
        memcpy(out, text, 8);
        memcpy(out + count - 8, text + count - 8, 8);
    } else if (count >= 4) {
        memcpy(out, text, 4);
        memcpy(out + count - 4, text + count - 4, 4);
    } else if (count != 0) {
        out[0] = text[0];
        out[count / 2] = text[count / 2];
        out[count - 1] = text[count - 1];
    }
}

// True when p points into the block [begin, begin + size).
bool pointsInto(const char* p, const char* begin, size_t size) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    return at >= start && at - start < size;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a placeholder at text[i] ('%' then 1-9 and an optional second digit).
// Gives its number and the position after it, or 0 when there is none.
unsigned placeholderAt(const char* text, unsigned length, unsigned i, unsigned& next) {
    if (text[i] != '%' || i + 1 >= length) return 0;
    const char first = text[i + 1];
    if (first < '1' || first > '9') return 0;
    unsigned number = static_cast<unsigned>(first - '0');
    next = i + 2;
    if (next < length && isDigit(text[next])) {
        number = number * 10u + static_cast<unsigned>(text[next] - '0');
        ++next;
    }
    return number;
}

}  // namespace

vorn_string::vorn_string() : data_(inline_), len_(0), cap_(inlineCapacity) { inline_[0] = '\0'; }

vorn_string::vorn_string(const char* text) : data_(inline_), len_(0), cap_(inlineCapacity) {
    const size_t n = text != nullptr ? strlen(text) : 0;
    if (n < 16) {
        // The text and its NUL, at most 16 bytes.
        copyShort(inline_, text != nullptr ? text : "", n + 1);
        len_ = static_cast<unsigned>(n);
        return;
    }
    inline_[0] = '\0';
    if (n <= maxLength) assign(text, static_cast<unsigned>(n));
}

vorn_string::vorn_string(const char* text, unsigned count) : data_(inline_), len_(0), cap_(inlineCapacity) {
    inline_[0] = '\0';
    if (text != nullptr && count <= maxLength) assign(text, count);
}

vorn_string::vorn_string(const vorn_string& other) : data_(inline_), len_(0), cap_(inlineCapacity) {
    inline_[0] = '\0';
    assign(other.data_, other.len_);
}

vorn_string::vorn_string(vorn_string&& other) noexcept
    : data_(inline_), len_(0), cap_(inlineCapacity) {
    inline_[0] = '\0';
    takeFrom(other);
}

// Takes other's text (its heap block, or a copy of its inline text) into this
// text, which holds nothing on the heap; other is left empty and valid.
void vorn_string::takeFrom(vorn_string& other) {
    if (other.data_ == other.inline_) {
        memcpy(inline_, other.inline_, other.len_ + 1u);
        len_ = other.len_;
    } else {
        data_ = other.data_;
        len_ = other.len_;
        cap_ = other.cap_;
    }
    other.data_ = other.inline_;
    other.len_ = 0;
    other.cap_ = inlineCapacity;
    other.inline_[0] = '\0';
}

vorn_string::vorn_string(int value, char fill, int width, int base)
    : data_(inline_), len_(0), cap_(inlineCapacity) {
    // Magnitude in unsigned arithmetic, so INT_MIN needs no special case.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // Digits from the end of a scratch buffer: at most 32 binary digits.
    char scratch[sizeof(unsigned) * CHAR_BIT];
    char* const scratchEnd = scratch + sizeof scratch;
    char* first = scratchEnd;
    if (base < 2 || base > 36 || base == 10) {
        // Base 10, the component's one base: a constant divisor (the compiler
        // turns it into a multiplication).
        do {
            *--first = static_cast<char>('0' + magnitude % 10u);
            magnitude /= 10u;
        } while (magnitude != 0);
    } else {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        const unsigned radix = static_cast<unsigned>(base);
        do {
            *--first = digits[magnitude % radix];
            magnitude /= radix;
        } while (magnitude != 0);
    }
    const unsigned digitCount = static_cast<unsigned>(scratchEnd - first);
    const unsigned signCount = value < 0 ? 1u : 0u;
    const unsigned natural = digitCount + signCount;
    unsigned padding = 0;
    if (fill != '\0' && width > 0 && static_cast<unsigned>(width) > natural)
        padding = static_cast<unsigned>(width) - natural;
    if (padding == 0) {
        // Plain decimal: sign and digits straight into the inline buffer.
        char* out = inline_;
        if (signCount) *out++ = '-';
        memcpy(out, first, digitCount);
        len_ = natural;
        inline_[len_] = '\0';
        return;
    }
    inline_[0] = '\0';
    if (!grow(natural + padding)) return;
    char* out = data_;
    if (fill == '0') {
        if (signCount) *out++ = '-';
        memset(out, fill, padding);
        out += padding;
    } else {
        memset(out, fill, padding);
        out += padding;
        if (signCount) *out++ = '-';
    }
    memcpy(out, first, digitCount);
    len_ = natural + padding;
    data_[len_] = '\0';
}

vorn_string::~vorn_string() {
    if (data_ != inline_) free(data_);
}

vorn_string& vorn_string::operator=(const vorn_string& other) {
    if (this != &other) assign(other.data_, other.len_);
    return *this;
}

vorn_string& vorn_string::operator=(vorn_string&& other) noexcept {
    if (this == &other) return *this;
    if (data_ != inline_) free(data_);
    data_ = inline_;
    cap_ = inlineCapacity;
    takeFrom(other);
    return *this;
}

vorn_string& vorn_string::operator=(const char* text) {
    unsigned count = 0;
    if (measure(text, count)) assign(text ? text : "", count);
    return *this;
}

vorn_string& vorn_string::operator+=(const vorn_string& other) { return append(other.data_, other.len_); }

vorn_string& vorn_string::operator+=(const char* text) {
    unsigned count = 0;
    if (measure(text, count)) append(text, count);
    return *this;
}

bool vorn_string::operator==(const char* text) const {
    if (!text) return len_ == 0;
    const size_t n = strlen(text);
    return n == len_ && memcmp(data_, text, n) == 0;
}

bool vorn_string::operator==(const vorn_string& other) const {
    return len_ == other.len_ && memcmp(data_, other.data_, len_) == 0;
}

namespace {
// The integer of the length bytes at text (see toInt in the header).
int textToInt(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude, stopping at the limit of the sign's range.
    const unsigned limit = negative ? 0u - static_cast<unsigned>(INT_MIN) : static_cast<unsigned>(INT_MAX);
    unsigned magnitude = 0;
    for (; i < length && isDigit(text[i]); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (magnitude > (limit - digit) / 10u) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10u + digit;
    }
    if (!negative) return static_cast<int>(magnitude);
    if (magnitude == 0u - static_cast<unsigned>(INT_MIN)) return INT_MIN;
    return -static_cast<int>(magnitude);
}
}  // namespace

int vorn_string::toInt() const { return textToInt(data_, len_); }

// A NUL ends the digits as any other non-digit does, so the text is read up
// to its end without measuring it first.
int vorn_string::toInt(const char* text) { return text != nullptr ? textToInt(text, SIZE_MAX) : 0; }

vorn_string vorn_string::arg(const vorn_string& value) const {
    // First pass: the lowest placeholder number and how often it occurs.
    unsigned lowest = 100;
    unsigned occurrences = 0;
    for (unsigned i = 0; i < len_;) {
        unsigned next = 0;
        const unsigned number = placeholderAt(data_, len_, i, next);
        if (number == 0) {
            ++i;
            continue;
        }
        if (number < lowest) {
            lowest = number;
            occurrences = 1;
        } else if (number == lowest) {
            ++occurrences;
        }
        i = next;
    }
    if (occurrences == 0) return *this;

    const unsigned placeholderLength = lowest < 10 ? 2u : 3u;
    const unsigned long long total =
        static_cast<unsigned long long>(len_) - static_cast<unsigned long long>(occurrences) * placeholderLength +
        static_cast<unsigned long long>(occurrences) * value.len_;
    vorn_string result;
    if (total > maxLength || !result.reserve(static_cast<unsigned>(total))) return vorn_string();

    // Second pass: copy runs of the text and the value for each occurrence.
    char* out = result.data_;
    unsigned runStart = 0;
    for (unsigned i = 0; i < len_;) {
        unsigned next = 0;
        const unsigned number = placeholderAt(data_, len_, i, next);
        if (number == 0) {
            ++i;
            continue;
        }
        if (number == lowest) {
            memcpy(out, data_ + runStart, i - runStart);
            out += i - runStart;
            memcpy(out, value.data_, value.len_);
            out += value.len_;
            runStart = next;
        }
        i = next;
    }
    memcpy(out, data_ + runStart, len_ - runStart);
    result.len_ = static_cast<unsigned>(total);
    result.data_[result.len_] = '\0';
    return result;
}

vorn_string vorn_string::arg(const char* value) const {
    vorn_string text;
    unsigned count = 0;
    if (!measure(value, count)) return vorn_string();
    text.assign(value ? value : "", count);
    if (text.len_ != count) return vorn_string();
    return arg(text);
}

vorn_string vorn_string::arg(int value, char fill, int width, int base) const {
    const vorn_string text(value, fill, width, base);
    if (text.len_ == 0) return vorn_string();  // a number has at least one digit
    return arg(text);
}

int vorn_string::split(char separator, vorn_string& left, vorn_string& right) const {
    const char* found = static_cast<const char*>(memchr(data_, separator, len_));
    const unsigned position = found ? static_cast<unsigned>(found - data_) : len_;
    vorn_string before;
    vorn_string after;
    before.append(data_, position);
    if (before.len_ != position) return -1;
    if (found) {
        const unsigned rest = len_ - position - 1u;
        after.append(found + 1, rest);
        if (after.len_ != rest) return -1;
    }
    // Both parts are copies, so left or right may be this text.
    left = static_cast<vorn_string&&>(before);
    right = static_cast<vorn_string&&>(after);
    return found ? static_cast<int>(position) : -1;
}

void* vorn_string::operator new(size_t size) noexcept { return malloc(size); }

void vorn_string::operator delete(void* block) noexcept { free(block); }

vorn_string& vorn_string::append(const char* text, unsigned count) {
    if (!text || count == 0) return *this;
    if (count > maxLength - len_) return *this;
    if (len_ + count > cap_) {
        // The text may be part of this one (s += s); find it again after growing.
        const bool own = pointsInto(text, data_, static_cast<size_t>(cap_) + 1u);
        const size_t offset = own ? static_cast<size_t>(text - data_) : 0;
        if (!grow(len_ + count)) return *this;
        if (own) text = data_ + offset;
    }
    memmove(data_ + len_, text, count);
    len_ += count;
    data_[len_] = '\0';
    return *this;
}

bool vorn_string::reserve(unsigned capacity) { return capacity <= maxLength && grow(capacity); }

bool vorn_string::grow(unsigned needed) {
    if (needed <= cap_) return true;
    if (needed > maxLength) return false;
    // Double, so a run of appends copies each character a bounded number of times.
    unsigned wanted = cap_ > maxLength / 2u ? maxLength : cap_ * 2u;
    if (wanted < needed) wanted = needed;
    for (;;) {
        char* block = nullptr;
        if (data_ == inline_) {
            block = static_cast<char*>(malloc(static_cast<size_t>(wanted) + 1u));
            if (block) memcpy(block, inline_, len_ + 1u);
        } else {
            block = static_cast<char*>(realloc(data_, static_cast<size_t>(wanted) + 1u));
        }
        if (block) {
            data_ = block;
            cap_ = wanted;
            return true;
        }
        if (wanted == needed) return false;
        wanted = needed;  // the doubled block was refused: try the exact size
    }
}

void vorn_string::assign(const char* text, unsigned count) {
    if (count > cap_) {
        // A text longer than the buffer cannot lie inside it.
        if (!grow(count)) return;
    }
    if (count != 0) memmove(data_, text, count);  // text may be null when count is 0
    len_ = count;
    data_[len_] = '\0';
}

vorn_string operator+(const vorn_string& a, const vorn_string& b) {
    vorn_string result;
    if (b.length() > UINT_MAX - 1u - a.length() || !result.reserve(a.length() + b.length())) return result;
    result.append(a.c_str(), a.length());
    result.append(b.c_str(), b.length());
    return result;
}

vorn_string operator+(const vorn_string& a, const char* b) {
    vorn_string result;
    const size_t count = b ? strlen(b) : 0;
    if (count > UINT_MAX - 1u - a.length() || !result.reserve(a.length() + static_cast<unsigned>(count)))
        return result;
    result.append(a.c_str(), a.length());
    result.append(b, static_cast<unsigned>(count));
    return result;
}

vorn_string operator+(const char* a, const vorn_string& b) {
    vorn_string result;
    const size_t count = a ? strlen(a) : 0;
    if (count > UINT_MAX - 1u - b.length() || !result.reserve(static_cast<unsigned>(count) + b.length()))
        return result;
    result.append(a, static_cast<unsigned>(count));
    result.append(b.c_str(), b.length());
    return result;
}

vorn_string operator+(vorn_string&& a, const vorn_string& b) {
    a += b;
    return static_cast<vorn_string&&>(a);
}

vorn_string operator+(vorn_string&& a, const char* b) {
    a += b;
    return static_cast<vorn_string&&>(a);
}
