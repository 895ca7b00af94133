// vorn_stringlist: a C heap array of texts, built in place. C runtime only.
#include "vorn_stringlist.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// A block for count texts, or null when it cannot be had.
vorn_string* allocateItems(size_t count) {
    if (count == 0 || count > SIZE_MAX / sizeof(vorn_string)) return nullptr;
    return static_cast<vorn_string*>(malloc(count * sizeof(vorn_string)));
}

void destroyItems(vorn_string* items, unsigned count) {
    for (unsigned i = 0; i < count; ++i) items[i].~vorn_string();
    free(items);
}

// Builds a copy of text at where; false (nothing left built) when memory ran out.
bool copyInto(vorn_string* where, const vorn_string& text) {
    vorn_string* copy = new (where) vorn_string(text);
    if (copy->length() == text.length()) return true;
    copy->~vorn_string();
    return false;
}

}  // namespace

vorn_stringlist::vorn_stringlist() : items_(nullptr), count_(0), cap_(0) {}

vorn_stringlist::vorn_stringlist(const char* text, char separator) : items_(nullptr), count_(0), cap_(0) {
    if (!text || *text == '\0') return;
    const size_t length = strlen(text);
    const char* end = text + length;
    // Count the items first, so the array is allocated once.
    size_t items = 1;
    for (const char* at = text; (at = static_cast<const char*>(memchr(at, separator, end - at))) != nullptr; ++at)
        ++items;
    if (items > UINT32_MAX || length > UINT32_MAX - 1u) return;
    items_ = allocateItems(items);
    if (!items_) return;
    cap_ = static_cast<unsigned>(items);
    const char* start = text;
    while (count_ < cap_) {
        const char* stop = static_cast<const char*>(memchr(start, separator, end - start));
        if (!stop) stop = end;
        const unsigned size = static_cast<unsigned>(stop - start);
        vorn_string* item = new (items_ + count_) vorn_string();
        ++count_;
        item->append(start, size);
        if (item->length() != size) {
            clear();
            return;
        }
        start = stop + 1;
    }
}

vorn_stringlist::vorn_stringlist(const vorn_stringlist& other) : items_(nullptr), count_(0), cap_(0) {
    if (other.count_ == 0) return;
    items_ = allocateItems(other.count_);
    if (!items_) return;
    cap_ = other.count_;
    for (unsigned i = 0; i < other.count_; ++i) {
        if (!copyInto(items_ + i, other.items_[i])) {
            clear();
            return;
        }
        ++count_;
    }
}

vorn_stringlist::vorn_stringlist(vorn_stringlist&& other) noexcept
    : items_(other.items_), count_(other.count_), cap_(other.cap_) {
    other.items_ = nullptr;
    other.count_ = 0;
    other.cap_ = 0;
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
    items_ = other.items_;
    count_ = other.count_;
    cap_ = other.cap_;
    other.items_ = nullptr;
    other.count_ = 0;
    other.cap_ = 0;
    return *this;
}

bool vorn_stringlist::append(const vorn_string& text) {
    const vorn_string* source = &text;
    if (count_ == cap_) {
        if (count_ == UINT32_MAX) return false;
        // text may be one of this list's items: find it again after the move.
        const uintptr_t at = reinterpret_cast<uintptr_t>(source);
        const uintptr_t first = reinterpret_cast<uintptr_t>(items_);
        const bool own = items_ && at >= first && at - first < count_ * sizeof(vorn_string);
        const size_t index = own ? static_cast<size_t>(source - items_) : 0;
        const unsigned doubled = cap_ < 4u ? 4u : (cap_ > UINT32_MAX / 2u ? UINT32_MAX : cap_ * 2u);
        if (!grow(doubled) && !grow(count_ + 1u)) return false;
        if (own) source = items_ + index;
    }
    if (!copyInto(items_ + count_, *source)) return false;
    ++count_;
    return true;
}

void* vorn_stringlist::operator new(size_t size) noexcept { return malloc(size); }

void vorn_stringlist::operator delete(void* block) noexcept { free(block); }

// Moves the texts into a block for needed texts; false (list untouched) when
// memory ran out.
bool vorn_stringlist::grow(unsigned needed) {
    if (needed <= cap_) return true;
    vorn_string* block = allocateItems(needed);
    if (!block) return false;
    for (unsigned i = 0; i < count_; ++i) new (block + i) vorn_string(static_cast<vorn_string&&>(items_[i]));
    destroyItems(items_, count_);
    items_ = block;
    cap_ = needed;
    return true;
}

void vorn_stringlist::clear() {
    if (items_) destroyItems(items_, count_);
    items_ = nullptr;
    count_ = 0;
    cap_ = 0;
}
