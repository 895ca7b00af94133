// vorn_stringlist: the items' texts in one C heap block, their end offsets in
// another. C runtime only.
#include "vorn_stringlist.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Whether items offsets are more bytes than size_t counts (only with 32-bit
// sizes; a size_t parameter, so the test is no constant comparison where
// size_t is wider).
bool tooManyOffsets(size_t items) { return items > SIZE_MAX / sizeof(unsigned); }

// True when p points into [begin, begin + size).
bool pointsInto(const char* p, const char* begin, size_t size) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin);
    return begin != nullptr && at >= first && at - first < size;
}

}  // namespace

vorn_stringlist::vorn_stringlist()
    : ends_(nullptr), chars_(nullptr), count_(0), itemCap_(0), charCount_(0), charCap_(0) {}

vorn_stringlist::vorn_stringlist(const char* text, char separator)
    : ends_(nullptr), chars_(nullptr), count_(0), itemCap_(0), charCount_(0), charCap_(0) {
    if (!text || *text == '\0') return;
    const size_t length = strlen(text);
    if (length > UINT32_MAX - 1u) return;
    // Count the items first, so the block is allocated once. A plain loop the
    // compiler vectorises: short items make memchr calls dearer than the scan.
    size_t separators = 0;
    for (size_t i = 0; i < length; ++i) separators += text[i] == separator ? 1u : 0u;
    if (separators >= UINT32_MAX) return;
    const unsigned items = static_cast<unsigned>(separators) + 1u;
    const unsigned chars = static_cast<unsigned>(length) + 1u;
    if (tooManyOffsets(items)) return;
    ends_ = static_cast<unsigned*>(malloc(static_cast<size_t>(items) * sizeof(unsigned)));
    chars_ = static_cast<char*>(malloc(chars));
    if (!ends_ || !chars_) {
        clear();
        return;
    }
    memcpy(chars_, text, chars);
    // Each separator becomes the NUL that ends its item. Short items are
    // looked through byte by byte (a call of memchr per item would cost more),
    // long ones skipped with memchr.
    char* const end = chars_ + length;
    char* at = chars_;
    unsigned i = 0;
    for (;;) {
        char* stop = nullptr;
        char* const near = end - at > 16 ? at + 16 : end;
        for (char* p = at; p < near; ++p) {
            if (*p == separator) {
                stop = p;
                break;
            }
        }
        if (stop == nullptr && near < end)
            stop = static_cast<char*>(memchr(near, separator, static_cast<size_t>(end - near)));
        if (stop == nullptr) break;
        *stop = '\0';
        ends_[i++] = static_cast<unsigned>(stop - chars_);
        at = stop + 1;
    }
    ends_[i] = static_cast<unsigned>(length);
    count_ = items;
    itemCap_ = items;
    charCount_ = chars;
    charCap_ = chars;
}

vorn_stringlist::vorn_stringlist(const vorn_stringlist& other)
    : ends_(nullptr), chars_(nullptr), count_(0), itemCap_(0), charCount_(0), charCap_(0) {
    if (other.count_ == 0 || !reserve(other.count_, other.charCount_)) {
        clear();
        return;
    }
    memcpy(ends_, other.ends_, static_cast<size_t>(other.count_) * sizeof(unsigned));
    memcpy(chars_, other.chars_, other.charCount_);
    count_ = other.count_;
    charCount_ = other.charCount_;
}

vorn_stringlist::vorn_stringlist(vorn_stringlist&& other) noexcept
    : ends_(other.ends_),
      chars_(other.chars_),
      count_(other.count_),
      itemCap_(other.itemCap_),
      charCount_(other.charCount_),
      charCap_(other.charCap_) {
    other.ends_ = nullptr;
    other.chars_ = nullptr;
    other.count_ = other.itemCap_ = other.charCount_ = other.charCap_ = 0;
}

vorn_stringlist::~vorn_stringlist() { clear(); }

vorn_stringlist& vorn_stringlist::operator=(const vorn_stringlist& other) {
    if (this == &other) return *this;
    vorn_stringlist copy(other);
    if (copy.count_ != other.count_) return *this;  // out of memory: keep this list
    return *this = static_cast<vorn_stringlist&&>(copy);
}

vorn_stringlist& vorn_stringlist::operator=(vorn_stringlist&& other) noexcept {
    if (this == &other) return *this;
    clear();
    ends_ = other.ends_;
    chars_ = other.chars_;
    count_ = other.count_;
    itemCap_ = other.itemCap_;
    charCount_ = other.charCount_;
    charCap_ = other.charCap_;
    other.ends_ = nullptr;
    other.chars_ = nullptr;
    other.count_ = other.itemCap_ = other.charCount_ = other.charCap_ = 0;
    return *this;
}

bool vorn_stringlist::append(const vorn_string& text) { return append(text.c_str(), text.length()); }

bool vorn_stringlist::append(const char* text, unsigned count) {
    if (count != 0 && text == nullptr) return false;
    if (count_ == UINT32_MAX || count > UINT32_MAX - 1u - charCount_) return false;
    const unsigned chars = charCount_ + count + 1u;
    if (count_ == itemCap_ || chars > charCap_) {
        // text may be one of this list's items: find it again after the move.
        const bool own = pointsInto(text, chars_, charCount_);
        const size_t offset = own ? static_cast<size_t>(text - chars_) : 0;
        // Double what is short, so a run of appends copies each byte a bounded
        // number of times.
        unsigned items = itemCap_;
        if (count_ == itemCap_)
            items = itemCap_ < 4u ? 4u : (itemCap_ > UINT32_MAX / 2u ? UINT32_MAX : itemCap_ * 2u);
        unsigned room = charCap_;
        if (chars > charCap_) {
            room = charCap_ > UINT32_MAX / 2u ? UINT32_MAX : charCap_ * 2u;
            if (room < chars) room = chars;
            if (room < 64u) room = 64u;
        }
        if (!reserve(items, room) && !reserve(count_ + 1u, chars)) return false;
        if (own) text = chars_ + offset;
    }
    if (count != 0) memmove(chars_ + charCount_, text, count);
    chars_[charCount_ + count] = '\0';
    ends_[count_] = charCount_ + count;
    ++count_;
    charCount_ = chars;
    return true;
}

void* vorn_stringlist::operator new(size_t size) noexcept { return malloc(size); }

void vorn_stringlist::operator delete(void* block) noexcept { free(block); }

// Grows (or first makes) the two blocks to room for items offsets and chars
// bytes; false when memory ran out. realloc keeps what they hold; a failed
// one leaves its block as it was, so the list is unchanged either way.
bool vorn_stringlist::reserve(unsigned items, unsigned chars) {
    if (items < count_ || chars < charCount_ || tooManyOffsets(items)) return false;
    if (items != itemCap_) {
        unsigned* ends = static_cast<unsigned*>(realloc(ends_, static_cast<size_t>(items) * sizeof(unsigned)));
        if (!ends) return false;
        ends_ = ends;
        itemCap_ = items;
    }
    if (chars != charCap_) {
        char* text = static_cast<char*>(realloc(chars_, chars));
        if (!text) return false;
        chars_ = text;
        charCap_ = chars;
    }
    return true;
}

void vorn_stringlist::clear() {
    free(ends_);
    free(chars_);
    ends_ = nullptr;
    chars_ = nullptr;
    count_ = itemCap_ = charCount_ = charCap_ = 0;
}
