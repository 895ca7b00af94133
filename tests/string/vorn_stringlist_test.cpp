// vorn_stringlist: building from a text, iteration, copies, moves and appends.
#include "vorn_stringlist.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Checks vorn_stringlist by building lists from separated texts, by appends, copies and moves, and
// comparing them with a vector of expected strings. Most tests read a list through items(), which
// walks the iterators, converts each item with str() and cross-checks count() and at(), so a
// comparison covers both ways of reading. Where storage matters, the tests also compare the
// addresses returned by text(), to tell a shared or moved block from a copy.
std::string str(const vorn_string& s) { return std::string(s.c_str(), s.length()); }

// The items as seen through iteration; checks at() and count() agree with it.
std::vector<std::string> items(const vorn_stringlist& list) {
    std::vector<std::string> seen;
    for (vorn_stringlistIterator it = list.begin(); it != list.end(); ++it) seen.push_back(str(*it));
    EXPECT_EQ(seen.size(), list.count());
    // Bounded by both sizes, so a count() that disagrees with the iteration is reported above
    // without indexing past either sequence.
    for (unsigned i = 0; i < list.count() && i < seen.size(); ++i) EXPECT_EQ(str(list.at(i)), seen[i]);
    return seen;
}

using Items = std::vector<std::string>;

TEST(VornStringList, BuildsFromATextKeepingEmptyItems) {
    struct Case {
        const char* text;
        char separator;
        Items expected;
    };
    const std::string longItem(200, 'L');
    const std::string withLong = "a," + longItem + ",b";
    // Separators are neither merged nor trimmed: n of them give n + 1 items, so ",," gives three
    // empty ones. Null and empty texts are the exception and give no item at all. With '\0' as
    // separator the whole text is one item.
    const Case cases[] = {
        {nullptr, ',', {}},
        {"", ',', {}},
        {"a", ',', {"a"}},
        {"alm_1,alm_2", ',', {"alm_1", "alm_2"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}},
        {",a", ',', {"", "a"}},
        {",", ',', {"", ""}},
        {",,", ',', {"", "", ""}},
        {" a , b ", ',', {" a ", " b "}},
        {"x.y.z", '.', {"x", "y", "z"}},
        {"x,y", '.', {"x,y"}},
        {"abc", '\0', {"abc"}},
        {withLong.c_str(), ',', {"a", longItem, "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        const vorn_stringlist list(c.text, c.separator);
        EXPECT_EQ(items(list), c.expected);
    }
}

// Items read in place are the items: a NUL-terminated text of their length,
// inside the list's one block, for short and long items alike.
TEST(VornStringList, ItemsReadInPlace) {
    const std::string longItem(100, 'L');
    const std::string text = "a,," + longItem + ",b%1," + std::string(20, ',');
    const vorn_stringlist list(text.c_str(), ',');
    const Items expected = items(list);
    // 24 separators make 25 items: four up to "b%1", then 21 empty ones from the comma after it
    // and the 20 that follow. It must hold before the loop indexes expected by position.
    ASSERT_EQ(expected.size(), 25u);
    const char* first = list.text(0);
    unsigned position = 0;
    for (vorn_stringlistIterator it = list.begin(); it != list.end(); ++it, ++position) {
        EXPECT_EQ(std::string(it.text(), it.length()), expected[position]);
        // EXPECT_EQ on char pointers compares addresses, not characters: the iterator and the list
        // must point at the same bytes.
        EXPECT_EQ(it.text(), list.text(position));
        EXPECT_EQ(list.length(position), expected[position].size());
        EXPECT_EQ(list.text(position)[list.length(position)], '\0');
        EXPECT_GE(list.text(position), first);  // one block, in order
    }
    const vorn_string copy = list.at(2);
    EXPECT_EQ(str(copy), longItem);
    EXPECT_NE(copy.c_str(), list.text(2));  // at() is a copy
}

TEST(VornStringList, AppendsCountedBytesAndItsOwnItemsInPlace) {
    vorn_stringlist list("one,two", ',');
    // The count decides what is copied, not the terminator: 5 of the 6 characters gives "three".
    ASSERT_TRUE(list.append("three!", 5));
    // Null with length 0 is a valid empty item, unlike null with a length further down.
    ASSERT_TRUE(list.append(nullptr, 0));
    // The source bytes lie in the list's own storage, so an append that has to grow must still
    // read them correctly after the items move.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(list.append(list.text(i % 3), list.length(i % 3)));
    Items expected = {"one", "two", "three", ""};
    for (int i = 0; i < 40; ++i) expected.push_back(expected[static_cast<std::size_t>(i % 3)]);
    EXPECT_EQ(items(list), expected);
    EXPECT_FALSE(list.append(nullptr, 3));  // no bytes to copy
    // The refused append adds nothing: the count stays at 4 + 40 = 44.
    EXPECT_EQ(list.count(), expected.size());
}

TEST(VornStringList, EmptyListIteratesNothing) {
    const vorn_stringlist lists[] = {vorn_stringlist(), vorn_stringlist("", ','), vorn_stringlist(nullptr, ',')};
    for (const vorn_stringlist& list : lists) {
        EXPECT_EQ(list.count(), 0u);
        EXPECT_TRUE(list.begin() == list.end());
        EXPECT_FALSE(list.begin() != list.end());
    }
}

TEST(VornStringList, IteratesInOrderWithRangeFor) {
    const vorn_stringlist list("one,two,three", ',');
    Items seen;
    for (const vorn_string& item : list) seen.push_back(str(item));
    EXPECT_EQ(seen, (Items{"one", "two", "three"}));
    vorn_stringlistIterator it = list.begin();
    EXPECT_EQ(str(*it), "one");
    EXPECT_EQ(str(*++it), "two");
    EXPECT_TRUE(it != list.begin());
}

TEST(VornStringList, CopiesAreIndependent) {
    const std::string text = "a,b," + std::string(150, 'c');
    vorn_stringlist original(text.c_str(), ',');
    const Items expected = {"a", "b", std::string(150, 'c')};
    vorn_stringlist copy(original);
    EXPECT_EQ(items(copy), expected);
    EXPECT_TRUE(copy.append(vorn_string("d")));
    EXPECT_EQ(items(original), expected);

    vorn_stringlist assigned("x,y,z,w", ',');
    // The target starts with four items and receives three, so nothing of its old content may
    // remain.
    assigned = original;
    EXPECT_EQ(items(assigned), expected);
    EXPECT_NE(assigned.text(0), original.text(0));

    vorn_stringlist& alias = assigned;
    // Self-assignment through a reference: releasing the target's storage before reading the
    // source would lose the items.
    assigned = alias;
    EXPECT_EQ(items(assigned), expected);

    assigned = vorn_stringlist();
    EXPECT_EQ(items(assigned), Items{});
    const vorn_stringlist emptyCopy(assigned);
    EXPECT_EQ(emptyCopy.count(), 0u);
}

TEST(VornStringList, MovesLeaveTheSourceEmptyAndUsable) {
    vorn_stringlist source("a,b,c", ',');
    // Taken before the move, since the source has no item 0 afterwards.
    const char* first = source.text(0);
    vorn_stringlist target(std::move(source));
    EXPECT_EQ(target.text(0), first);  // the block itself moved, not a copy
    EXPECT_EQ(items(target), (Items{"a", "b", "c"}));
    EXPECT_EQ(items(source), Items{});
    EXPECT_TRUE(source.append(vorn_string("again")));
    EXPECT_EQ(items(source), Items{"again"});

    vorn_stringlist assigned("x,y", ',');
    assigned = std::move(target);
    EXPECT_EQ(items(assigned), (Items{"a", "b", "c"}));
    EXPECT_EQ(target.count(), 0u);
    vorn_stringlist& alias = assigned;
    // Moving a list onto itself must keep its items, not leave it empty like other moved-from
    // lists.
    assigned = std::move(alias);
    EXPECT_EQ(items(assigned), (Items{"a", "b", "c"}));
}

TEST(VornStringList, AppendsKeepOrderThroughGrowth) {
    vorn_stringlist list;
    Items expected;
    for (int i = 0; i < 1000; ++i) {
        // Every tenth item is 100 to 106 characters long, the rest are short numbers: i = 10 gives
        // 103 times 'h', i = 11 gives "11". Growth therefore has to carry both sizes along.
        const std::string text = (i % 10 == 0) ? std::string(100 + i % 7, 'h') : std::to_string(i);
        ASSERT_TRUE(list.append(vorn_string(text.c_str())));
        expected.push_back(text);
    }
    EXPECT_EQ(items(list), expected);
}

TEST(VornStringList, AppendsItsOwnItems) {
    // A list built from a text is full, so each append moves the items.
    vorn_stringlist list(("a," + std::string(120, 'b')).c_str(), ',');
    ASSERT_TRUE(list.append(list.at(0)));
    ASSERT_TRUE(list.append(list.at(1)));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(list.append(list.at(list.count() - 1)));
    Items expected = {"a", std::string(120, 'b'), "a"};
    // 21 copies: one from at(1), then 20 of whatever is last, which is that same long item each
    // time.
    for (int i = 0; i < 21; ++i) expected.push_back(std::string(120, 'b'));
    EXPECT_EQ(items(list), expected);
}

TEST(VornStringList, LivesOnTheCHeap) {
    vorn_stringlist* list = new vorn_stringlist("p,q", ',');
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(items(*list), (Items{"p", "q"}));
    delete list;
}

TEST(VornStringList, BuildsFromAMegabyteText) {
    std::string text;
    Items expected;
    for (int i = 0; text.size() < (1u << 20); ++i) {
        std::string item = "item" + std::to_string(i);
        if (i % 1000 == 0) item = std::string(300, 'w');  // a few on the heap
        // Runs after the long-item rule and overrides it: i = 0 meets both conditions, so the
        // first item is empty and the text starts with a comma.
        if (i % 777 == 0) item.clear();                   // and some empty ones
        if (i > 0) text += ',';
        text += item;
        expected.push_back(item);
    }
    // A trailing separator adds one last empty item, matched in expected.
    text += ',';
    expected.push_back("");
    const vorn_stringlist list(text.c_str(), ',');
    EXPECT_EQ(items(list), expected);
}

}  // namespace
