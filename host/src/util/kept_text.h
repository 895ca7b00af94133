// A text kept for a later comparison, bounded: a component may send forty
// commands of 16 MiB in one call, each of which an expectation may look at.
#pragma once

#include <cstddef>
#include <string>

#include "util/text_util.h"

namespace vorn_host {

// The whole text up to shown_text_limit bytes; a longer one as its first
// bytes, its length and a hash of the whole, which equals() compares.
class kept_text {
public:
    explicit kept_text(const std::string& text);

    // Whether other is the text kept (for a long text: the same length,
    // prefix and hash).
    bool equals(const std::string& other) const;
    // The text as a message shows it: whole, or its prefix followed by
    // " (and N bytes more)"; as it is, not escaped.
    std::string shown() const;

private:
    std::string prefix_;
    size_t size_ = 0;
    size_t hash_ = 0;  // of a text longer than its prefix
};

}  // namespace vorn_host
