// text: a growable NUL-terminated text on the C heap, for logs and built
// expectations. No C++ runtime; an allocation failure aborts the test host.
#pragma once

#include <stddef.h>

namespace vorn_win_test {

class text {
public:
    text() = default;
    explicit text(const char* initial) { append(initial); }
    text(const text&) = delete;
    text& operator=(const text&) = delete;
    ~text();

    // Appends value (null appends nothing); copied.
    text& append(const char* value);
    text& append(char c, size_t count = 1);
    // Appends a line to a log: a '\n' separates it from the line before.
    text& appendLine(const char* line);
    void clear();

    // Never null; owned by this text, valid until it changes.
    const char* c_str() const { return data_ != nullptr ? data_ : ""; }
    size_t length() const { return length_; }

private:
    void reserve(size_t needed);

    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    size_t lines_ = 0;
};

}  // namespace vorn_win_test
