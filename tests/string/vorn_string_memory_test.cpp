// How the string library uses the C heap: a refused allocation leaves texts
// and lists as they were (or empty when new), and growth is geometric, so long
// texts and lists cost a handful of allocations.
#include "alloc_control.h"
#include "vorn_stringlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Passing the length keeps embedded NULs, which a plain char pointer would cut off.
std::string str(const vorn_string& s) { return std::string(s.c_str(), s.length()); }

std::vector<std::string> items(const vorn_stringlist& list) {
    std::vector<std::string> seen;
    for (const vorn_string& item : list) seen.push_back(str(item));
    return seen;
}

void expectText(const vorn_string& s, const std::string& expected) {
    // A fatal assertion returns from this helper only; the calling test goes on.
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_EQ(str(s), expected);
    EXPECT_EQ(s.c_str()[s.length()], '\0');
}

// After an operation: complete, or (only when an allocation was refused) as
// the fallback, never anything in between. A refusal may still end complete
// when the library found another way (a smaller block).
template <class T>
void expectCompleteOr(const T& outcome, const T& fallback, const T& complete, bool refused) {
    // Without a refusal the fallback is not accepted, so an operation that quietly does nothing
    // still fails the test.
    if (refused && outcome == fallback) return;
    EXPECT_EQ(outcome, complete);
}

// The short text is the inline case and the two longer ones need the heap. They are globals, so
// bodies can pass their c_str() while armed without allocating.
const std::string shortText = "short";
const std::string longText(200, 'L');
const std::string longerText(500, 'M');

// Arms one way of refusing allocations around the operation under test.
class Probe {
public:
    // oneCall refuses a single allocation and lets later ones through, which exercises retries.
    // fromCall refuses that one and everything after it, as when memory is really exhausted.
    enum class Kind { oneCall, fromCall };
    Probe(Kind kind, long call) : kind_(kind), call_(call) {}
    // Bodies call this after their setup, so call 0 is the first allocation of the operation under
    // test and not one made by the setup.
    void arm() {
        if (kind_ == Kind::oneCall)
            alloc_control::failCall(call_);
        else
            alloc_control::failFrom(call_);
    }
    // Disarms; true when an allocation was refused while armed.
    bool disarm() {
        // Disarming comes first and keeps the figures, so the result can be read afterwards.
        // Bodies must disarm before they build std::string values or compare, because those
        // allocations would otherwise be counted or refused too.
        alloc_control::disarm();
        refused_ = alloc_control::refused();
        return refused_;
    }
    bool refused() const { return refused_; }

private:
    Kind kind_;
    long call_;
    bool refused_ = false;
};

// Runs body once for each allocation it makes being refused alone, and once
// for each cut-off after which all are refused, until a run refuses nothing.
void underEveryFailure(const std::function<void(Probe&)>& body) {
    // For an operation that makes two allocations, calls 0 and 1 are refused in turn and call 2
    // refuses nothing, which ends the loop. That last run also checks the complete result, since
    // no fallback is allowed then.
    for (Probe::Kind kind : {Probe::Kind::oneCall, Probe::Kind::fromCall}) {
        long call = 0;
        for (; call < 64; ++call) {
            SCOPED_TRACE(std::string(kind == Probe::Kind::oneCall ? "refusing call " : "refusing from call ") +
                         std::to_string(call));
            Probe probe(kind, call);
            body(probe);
            // Call 0 refuses the very first allocation, so a run without a refusal here means the
            // body never reached the heap and the case would prove nothing.
            if (call == 0) {
                ASSERT_TRUE(probe.refused()) << "the operation allocates nothing";
            }
            if (!probe.refused()) break;
        }
        // The cap of 64 ends the loop for an operation that keeps on allocating; reaching it is a
        // failure, not a pass.
        ASSERT_LT(call, 64);
    }
}

class VornStringMemory : public ::testing::Test {
protected:
    void SetUp() override {
        // Without interposed malloc and realloc nothing is ever refused and all counts stay 0, so
        // the tests could not show anything.
        if (!alloc_control::available()) GTEST_SKIP() << "allocations cannot be intercepted in this build";
    }
    // Heap control is global to the process. Disarming here keeps a test that ended early from
    // leaving refusals on for the next one.
    void TearDown() override { alloc_control::disarm(); }
};

TEST_F(VornStringMemory, RefusedGrowthLeavesTheTextAsItWas) {
    struct Case {
        const char* name;
        std::string before;
        std::function<void(vorn_string&)> change;
        std::string after;
    };
    // Each case pairs the text before with the text after, and an outcome must equal one of them.
    // For reserve both are the same, so the text may not change whether or not the larger block
    // was granted.
    const Case cases[] = {
        {"append plain to inline", shortText, [](vorn_string& s) { s += longText.c_str(); }, shortText + longText},
        {"append text to heap", longText, [](vorn_string& s) { s += vorn_string(longerText.c_str()); },
         longText + longerText},
        {"append itself", longText, [](vorn_string& s) { s += s; }, longText + longText},
        {"append bytes", shortText, [](vorn_string& s) { s.append(longerText.c_str(), 300); },
         shortText + longerText.substr(0, 300)},
        {"assign plain", shortText, [](vorn_string& s) { s = longText.c_str(); }, longText},
        {"reserve", shortText, [](vorn_string& s) { (void)s.reserve(5000); }, shortText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        underEveryFailure([&](Probe& probe) {
            // A fresh text for every run, so the change starts from the same state and capacity
            // each time.
            vorn_string s(c.before.c_str());
            // Texts the change copies from are made before arming.
            probe.arm();
            c.change(s);
            const bool refused = probe.disarm();
            // Checked apart from the text, because str() copies by length and would not notice a
            // missing terminator.
            ASSERT_EQ(s.c_str()[s.length()], '\0');
            expectCompleteOr(str(s), c.before, c.after, refused);
        });
    }
}

TEST_F(VornStringMemory, AssignmentKeepsTheOldTextWhenRefused) {
    // The copy assignment allocates only inside the target; the source is made before arming.
    const vorn_string source(longerText.c_str());
    underEveryFailure([&](Probe& probe) {
        vorn_string s(shortText.c_str());
        probe.arm();
        s = source;
        const bool refused = probe.disarm();
        expectCompleteOr(str(s), shortText, longerText, refused);
        // The source must be intact after a refused copy as well as after a successful one.
        expectText(source, longerText);
    });
}

TEST_F(VornStringMemory, RefusedNewTextsComeOutEmpty) {
    const vorn_string source(longText.c_str());
    // The format holds %1 twice, around 200 characters, so the result needs the heap and the value
    // is inserted in two places.
    const vorn_string format(("<%1>" + longText + "%1").c_str());
    struct Case {
        const char* name;
        std::function<vorn_string()> make;
        std::string expected;
    };
    // Widths of 300 and 200 push the integer cases onto the heap: 7 padded to 300 gives 299 zeros
    // and the digit.
    const Case cases[] = {
        {"copy", [&] { return vorn_string(source); }, longText},
        {"from plain", [&] { return vorn_string(longText.c_str()); }, longText},
        {"integer", [] { return vorn_string(7, '0', 300, 10); }, std::string(299, '0') + "7"},
        {"arg text", [&] { return format.arg(source); }, "<" + longText + ">" + longText + longText},
        {"arg plain", [&] { return format.arg(longText.c_str()); }, "<" + longText + ">" + longText + longText},
        {"arg integer", [&] { return format.arg(5, '0', 200, 10); },
         "<" + std::string(199, '0') + "5>" + longText + std::string(199, '0') + "5"},
        {"text + text", [&] { return source + source; }, longText + longText},
        {"text + plain", [&] { return source + "x"; }, longText + "x"},
        {"plain + text", [&] { return "x" + source; }, "x" + longText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        underEveryFailure([&](Probe& probe) {
            probe.arm();
            vorn_string made = c.make();
            const bool refused = probe.disarm();
            ASSERT_EQ(made.c_str()[made.length()], '\0');
            // A new text has no earlier value to keep, so the fallback is empty; a partly filled
            // result fails.
            expectCompleteOr(str(made), std::string(), c.expected, refused);
        });
    }
    expectText(source, longText);
}

TEST_F(VornStringMemory, RefusedConcatenationOfATemporaryKeepsTheLeftText) {
    const vorn_string right(longerText.c_str());
    underEveryFailure([&](Probe& probe) {
        vorn_string left(shortText.c_str());
        probe.arm();
        vorn_string made = std::move(left) + right;
        const bool refused = probe.disarm();
        // The fallback is the left text and not an empty one, because a temporary on the left is
        // appended to in place and a refused append leaves it as it was.
        expectCompleteOr(str(made), shortText, shortText + longerText, refused);
    });
}

TEST_F(VornStringMemory, RefusedSplitLeavesBothPartsAsTheyWere) {
    // The separator follows 200 characters, so a successful split returns 200, and both parts are
    // long enough to need the heap.
    const vorn_string text((longText + "=" + longerText).c_str());
    underEveryFailure([&](Probe& probe) {
        vorn_string left("L0");
        vorn_string right("R0");
        probe.arm();
        const int result = text.split('=', left, right);
        const bool refused = probe.disarm();
        // The separator is present, so -1 can only come from a refusal. Neither output may have
        // changed, even if the memory for the other part had already been obtained.
        if (result == -1) {
            EXPECT_TRUE(refused);
            expectText(left, "L0");
            expectText(right, "R0");
        } else {
            EXPECT_EQ(result, 200);
            expectText(left, longText);
            expectText(right, longerText);
        }
    });
}

TEST_F(VornStringMemory, RefusedObjectsAreNull) {
    // Refusing from call 0 makes the allocation of the objects themselves fail. The new
    // expressions can yield null only if the classes supply a non-throwing operator new; the
    // global one would throw.
    alloc_control::failFrom(0);
    vorn_string* text = new vorn_string("x");
    vorn_stringlist* list = new vorn_stringlist("a,b", ',');
    // Disarmed before the expectations, so that reporting a failure can allocate.
    alloc_control::disarm();
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(list, nullptr);
    // Deleting null does nothing; these lines release the objects if the expectations above did
    // not hold.
    delete text;
    delete list;
}

TEST_F(VornStringMemory, RefusedListsAreEmptyOrUnchanged) {
    // Two commas in a row give an empty third item, so the list has four items.
    const std::string text = "a," + longText + ",," + longerText;
    const std::vector<std::string> expected = {"a", longText, "", longerText};
    const vorn_stringlist source(text.c_str(), ',');
    ASSERT_EQ(items(source), expected);

    underEveryFailure([&](Probe& probe) {
        probe.arm();
        const vorn_stringlist built(text.c_str(), ',');
        const bool refused = probe.disarm();
        expectCompleteOr(items(built), {}, expected, refused);
    });
    underEveryFailure([&](Probe& probe) {
        probe.arm();
        const vorn_stringlist copy(source);
        const bool refused = probe.disarm();
        expectCompleteOr(items(copy), {}, expected, refused);
    });
    // The target already owns items, so the old ones must survive until the copy is complete.
    underEveryFailure([&](Probe& probe) {
        vorn_stringlist target("x,y", ',');
        probe.arm();
        target = source;
        const bool refused = probe.disarm();
        expectCompleteOr(items(target), {"x", "y"}, expected, refused);
    });
    // An append that needs a new array, and one whose item needs the heap.
    const vorn_string item(longerText.c_str());
    underEveryFailure([&](Probe& probe) {
        vorn_stringlist target("x,y", ',');
        probe.arm();
        // The returned flag decides which list is expected, not the refusal: an append that
        // recovered from a refusal may report true, but then the item must be there in full.
        const bool appended = target.append(item);
        const bool refused = probe.disarm();
        EXPECT_TRUE(appended || refused);
        const std::vector<std::string> expectedItems =
            appended ? std::vector<std::string>{"x", "y", longerText} : std::vector<std::string>{"x", "y"};
        EXPECT_EQ(items(target), expectedItems);
    });
    underEveryFailure([&](Probe& probe) {
        vorn_stringlist target("x,y", ',');
        ASSERT_TRUE(target.append(vorn_string("z")));  // leaves room in the array
        // The item is 201 characters long, and it is made before arming so that only the append is
        // measured.
        const vorn_string extra(("x" + longText).c_str());
        probe.arm();
        const bool appended = target.append(extra);
        const bool refused = probe.disarm();
        EXPECT_TRUE(appended || refused);
        const std::vector<std::string> expectedItems = appended
                                                           ? std::vector<std::string>{"x", "y", "z", "x" + longText}
                                                           : std::vector<std::string>{"x", "y", "z"};
        EXPECT_EQ(items(target), expectedItems);
    });
}

// Allocation counts for megabyte workloads: each is a small constant or
// logarithmic, never one per character or item.
TEST_F(VornStringMemory, LongTextsGrowGeometrically) {
    const size_t size = 1u << 20;
    vorn_string appended;
    vorn_string chained;
    alloc_control::count();
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        appended.append(&c, 1);
    }
    alloc_control::disarm();
    // Growing from 64 characters to 1,048,576 takes 14 steps when doubling and about 24 at a
    // factor of 1.5, so 32 allows either but not growth by a fixed amount.
    EXPECT_LE(alloc_control::calls(), 32);
    EXPECT_EQ(appended.length(), size);

    alloc_control::count();
    // 131,072 rounds of 8 characters. The moved text has to be extended in place and moved back;
    // one copy per round would exceed the limit at once.
    for (size_t i = 0; i < size / 8; ++i) chained = std::move(chained) + "01234567";
    alloc_control::disarm();
    EXPECT_LE(alloc_control::calls(), 32);
    EXPECT_EQ(chained.length(), size);
}

TEST_F(VornStringMemory, ArgAndSplitAllocateOnlyTheirResults) {
    std::string format;
    while (format.size() < (1u << 20)) format += "%1 and %2, ";
    const vorn_string text(format.c_str());
    alloc_control::count();
    const vorn_string filled = text.arg("value");
    alloc_control::disarm();
    // A single allocation means the final length is known before anything is written. Each %1
    // grows from 2 to 5 characters, so the format's own length would not be enough.
    EXPECT_LE(alloc_control::calls(), 1);
    EXPECT_GT(filled.length(), text.length());

    vorn_string left, right;
    alloc_control::count();
    // The format starts with "%1 and %2,", which puts the first comma at index 9. The limit of 2
    // below is one block for each part.
    EXPECT_EQ(text.split(',', left, right), 9);
    alloc_control::disarm();
    EXPECT_LE(alloc_control::calls(), 2);
}

TEST_F(VornStringMemory, ListsAllocateTheirBlocksOnceOrGeometrically) {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i) text += "item" + std::to_string(i) + ",";
    alloc_control::count();
    const vorn_stringlist built(text.c_str(), ',');
    alloc_control::disarm();
    EXPECT_LE(alloc_control::calls(), 2);  // the texts' block and the offsets' block
    // A megabyte of entries such as "item12345," comes to roughly 105,000 items, so this floor
    // shows that the text really was split.
    EXPECT_GT(built.count(), 50000u);

    vorn_stringlist appended;
    alloc_control::count();
    // The count covers the iteration as well as the appends, so with this many items neither may
    // allocate for each item.
    for (const vorn_string& item : built) appended.append(item);
    alloc_control::disarm();
    EXPECT_LE(alloc_control::calls(), 32);
    EXPECT_EQ(appended.count(), built.count());
}

}  // namespace
