/*
 * Keeps a long text as prefix, length and hash, set once by the constructor, from which equals()
 * and shown() work without the original.
 */
#include "util/kept_text.h"

#include <functional>

namespace vorn_host {

kept_text::kept_text(const std::string& text) : prefix_(text_prefix(text)), size_(text.size()) {
    if (size_ > prefix_.size()) hash_ = std::hash<std::string>()(text);
}

bool kept_text::equals(const std::string& other) const {
    if (other.size() != size_ || other.compare(0, prefix_.size(), prefix_) != 0) return false;
    // other is hashed last, once length and prefix already agree.
    return size_ == prefix_.size() || std::hash<std::string>()(other) == hash_;
}

std::string kept_text::shown() const {
    if (size_ == prefix_.size()) return prefix_;
    return prefix_ + " (and " + std::to_string(size_ - prefix_.size()) + " bytes more)";
}

}  // namespace vorn_host
