/*
 * Keeps one realloc-grown block: both appends reserve room first and leave a NUL at
 * data_[length_], so the next append starts there without a scan.
 */
#include "text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vorn_win_test {

text::~text() { free(data_); }

void text::reserve(size_t needed) {
    if (needed + 1 <= capacity_) return;
    // Doubles from 64 so repeated appends seldom move the block: needed 200 at capacity 64 tries
    // 128, then takes 256.
    size_t wanted = capacity_ < 64 ? 64 : capacity_ * 2;
    while (wanted < needed + 1) wanted *= 2;
    char* grown = static_cast<char*>(realloc(data_, wanted));
    if (grown == nullptr) {
        printf("FAIL out of memory\n");
        exit(2);
    }
    data_ = grown;
    capacity_ = wanted;
}

text& text::append(const char* value) {
    if (value == nullptr) return *this;
    const size_t n = strlen(value);
    reserve(length_ + n);
    memcpy(data_ + length_, value, n + 1);
    length_ += n;
    return *this;
}

text& text::append(char c, size_t count) {
    reserve(length_ + count);
    memset(data_ + length_, c, count);
    length_ += count;
    data_[length_] = '\0';
    return *this;
}

text& text::appendLine(const char* line) {
    // Counts lines, not bytes, so an empty first line still gets its separator.
    if (lines_++ != 0) append('\n');
    return append(line);
}

void text::clear() {
    length_ = 0;
    lines_ = 0;
    if (data_ != nullptr) data_[0] = '\0';
}

}  // namespace vorn_win_test
