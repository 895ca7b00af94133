// vorn_stringlist: a list of texts of the string library, and its iterator.
//
// Decision for a point the library leaves open: empty items survive, so "a,,b"
// gives three items and "a," two; the empty text (or null) gives an empty list.
// Building is linear in the text. A list that cannot be built or copied for want
// of memory is empty; a failed assignment or append leaves the list unchanged.
#pragma once

#include <stddef.h>

#include "vorn_string.h"

class VORN_STRING_API vorn_stringlistIterator {
public:
    // Iterators are views; the list they come from must outlive them.
    vorn_stringlistIterator(const vorn_string* at) : at_(at) {}
    bool operator!=(const vorn_stringlistIterator& other) const { return at_ != other.at_; }
    bool operator==(const vorn_stringlistIterator& other) const { return at_ == other.at_; }
    // The current text, owned by the list.
    const vorn_string& operator*() const { return *at_; }
    vorn_stringlistIterator& operator++() {
        ++at_;
        return *this;
    }

private:
    const vorn_string* at_;
};

class VORN_STRING_API vorn_stringlist {
public:
    vorn_stringlist();
    // The items of text between separators (text may be null: an empty list).
    // text is copied, the caller keeps it.
    vorn_stringlist(const char* text, char separator);
    vorn_stringlist(const vorn_stringlist& other);
    vorn_stringlist(vorn_stringlist&& other) noexcept;
    virtual ~vorn_stringlist();

    vorn_stringlist& operator=(const vorn_stringlist& other);
    vorn_stringlist& operator=(vorn_stringlist&& other) noexcept;

    unsigned count() const { return count_; }
    // The item at position i (below count()), owned by the list.
    const vorn_string& at(unsigned i) const { return items_[i]; }
    // Appends a copy of text; false when memory ran out (the list is unchanged).
    bool append(const vorn_string& text);

    vorn_stringlistIterator begin() const { return vorn_stringlistIterator(items_); }
    vorn_stringlistIterator end() const { return vorn_stringlistIterator(items_ + count_); }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    bool grow(unsigned needed);
    void clear();

    vorn_string* items_;
    unsigned count_;
    unsigned cap_;
};
