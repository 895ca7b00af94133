// vorn_stringlist: a list of texts of the string library, and its iterator.
//
// Decision for a point the library leaves open: empty items survive, so "a,,b"
// gives three items and "a," two; the empty text (or null) gives an empty list.
// Building is linear in the text. A list that cannot be built or copied for want
// of memory is empty; a failed assignment or append leaves the list unchanged.
//
// The items share one block: their texts one after the other, each ending in
// NUL; a second block holds one 32-bit end offset per item. A list of n items
// whose texts come to L bytes holds about L + 5 n bytes (up to twice that
// while it grows by appends). at() and the iterator's * give a copy of an item; text() and
// length() read it in place.
#pragma once

#include <stddef.h>

#include "vorn_string.h"

class vorn_stringlist;

class VORN_STRING_API vorn_stringlistIterator {
public:
    // Iterators are views; the list they come from must outlive them, and an
    // append may move the texts text() points to.
    vorn_stringlistIterator(const vorn_stringlist* list, unsigned position)
        : list_(list), position_(position) {}
    bool operator!=(const vorn_stringlistIterator& other) const {
        return position_ != other.position_ || list_ != other.list_;
    }
    bool operator==(const vorn_stringlistIterator& other) const { return !(*this != other); }
    // The current text, a copy the caller owns.
    vorn_string operator*() const;
    // The current text in place: NUL-terminated, owned by the list, valid
    // until the list changes.
    const char* text() const;
    unsigned length() const;
    vorn_stringlistIterator& operator++() {
        ++position_;
        return *this;
    }

private:
    const vorn_stringlist* list_;
    unsigned position_;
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
    // The item at position i (below count()), a copy the caller owns.
    vorn_string at(unsigned i) const { return vorn_string(text(i), length(i)); }
    // The item at position i (below count()) in place: NUL-terminated, owned
    // by the list, valid until the list changes.
    const char* text(unsigned i) const { return chars_ + start(i); }
    unsigned length(unsigned i) const { return ends_[i] - start(i); }
    // Appends a copy of text; false when memory ran out (the list is unchanged).
    bool append(const vorn_string& text);
    // Appends a copy of the count bytes at text (they may be this list's own);
    // false when memory ran out (the list is unchanged).
    bool append(const char* text, unsigned count);

    vorn_stringlistIterator begin() const { return vorn_stringlistIterator(this, 0); }
    vorn_stringlistIterator end() const { return vorn_stringlistIterator(this, count_); }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    unsigned start(unsigned i) const { return i == 0 ? 0u : ends_[i - 1] + 1u; }
    bool reserve(unsigned items, unsigned chars);
    void clear();

    unsigned* ends_;     // ends_[i] is the offset in chars_ of item i's NUL
    char* chars_;        // the items' texts, each with its NUL
    unsigned count_;     // items
    unsigned itemCap_;   // offsets the block has room for
    unsigned charCount_; // bytes of chars_ in use (each item and its NUL)
    unsigned charCap_;   // bytes of chars_ the block has room for
};

inline vorn_string vorn_stringlistIterator::operator*() const { return list_->at(position_); }
inline const char* vorn_stringlistIterator::text() const { return list_->text(position_); }
inline unsigned vorn_stringlistIterator::length() const { return list_->length(position_); }
