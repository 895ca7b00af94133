// decimal_text: an int32 written as plain signed decimal, the way host
// command texts carry numbers. C runtime only; the framework's command texts
// and the bench's hand-written limits write numbers with it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vorn_detail {

// Characters of the longest decimal int32 ("-2147483648").
const size_t maxDecimal = 11;

// Plain signed decimal: at most maxDecimal characters.
inline char* putDecimal(char* out, int32_t value) {
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (value < 0) *out++ = '-';
    char scratch[10];
    unsigned count = 0;
    do {
        scratch[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    while (count > 0) *out++ = scratch[--count];
    return out;
}

}  // namespace vorn_detail
