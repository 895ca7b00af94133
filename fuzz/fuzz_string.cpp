// Fuzzes the string library on arbitrary bytes: texts, toInt, the integer
// texts, split, arg (with texts and integers, and the nine-call chain the
// framework's debug output makes), concatenation and list building.
//
// Input: up to three lines. Line 1 is the text T, line 2 a second text A (the
// arg value, the other operand), line 3 control bytes: the separator, the fill
// character, the width and the base of the integer texts. Every result must
// be a sound text (never null, its length that of its characters) and agree
// with a plain model of the library's documented behaviour: atoi-like toInt
// saturating at the 32-bit limits, split at the first separator, empty list
// items kept, arg replacing every occurrence of the lowest placeholder %1..%99
// in one pass.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vorn_string.h"
#include "vorn_stringlist.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& t, const std::string& a) {
    std::fprintf(stderr, "\nvorn_string: %s (T \"%s\", A \"%s\")\n", what, t.substr(0, 200).c_str(),
                 a.substr(0, 200).c_str());
    std::abort();
}

std::string T_, A_;
#define CHECK(cond, what) \
    do {                  \
        if (!(cond)) mismatch(what, T_, A_); \
    } while (0)

bool sound(const vorn_string& s) {
    const char* text = s.c_str();
    return text != nullptr && std::strlen(text) == s.length() && static_cast<const char*>(s) == text;
}

bool same(const vorn_string& s, const std::string& expected) {
    return sound(s) && s.length() == expected.size() && std::memcmp(s.c_str(), expected.data(), expected.size()) == 0;
}

int toIntModel(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::string numberModel(int value, char fill, int width, int base) {
    if (base < 2 || base > 36) base = 10;
    const bool negative = value < 0;
    unsigned long long magnitude =
        negative ? static_cast<unsigned long long>(-static_cast<long long>(value)) : static_cast<unsigned long long>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<unsigned>(base)]);
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    std::string text = (negative ? "-" : "") + digits;
    if (fill != '\0' && width > static_cast<int>(text.size())) {
        const std::string pad(static_cast<std::size_t>(width) - text.size(), fill);
        if (fill == '0')
            text = (negative ? "-" : "") + pad + digits;
        else
            text = pad + text;
    }
    return text;
}

// A placeholder at text[i]: % then 1-9 and, when present, one more digit.
// Returns its number (0 for none) and sets next past it.
unsigned placeholderModel(const std::string& text, std::size_t i, std::size_t& next) {
    if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '1' || text[i + 1] > '9') return 0;
    unsigned number = static_cast<unsigned>(text[i + 1] - '0');
    next = i + 2;
    if (next < text.size() && text[next] >= '0' && text[next] <= '9') {
        number = number * 10 + static_cast<unsigned>(text[next] - '0');
        ++next;
    }
    return number;
}

std::string argModel(const std::string& text, const std::string& value) {
    unsigned lowest = 100;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = 0;
        const unsigned number = placeholderModel(text, i, next);
        if (number == 0) {
            ++i;
            continue;
        }
        if (number < lowest) lowest = number;
        i = next;
    }
    if (lowest == 100) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = 0;
        const unsigned number = placeholderModel(text, i, next);
        if (number == 0) {
            out += text[i++];
            continue;
        }
        out += number == lowest ? value : text.substr(i, next - i);
        i = next;
    }
    return out;
}

std::vector<std::string> listModel(const std::string& text, char separator) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        items.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return items;
        start = at + 1;
    }
}

void checkList(const vorn_stringlist& list, const std::vector<std::string>& model) {
    CHECK(list.count() == model.size(), "list count differs from the model");
    std::size_t i = 0;
    for (vorn_stringlistIterator it = list.begin(); it != list.end(); ++it, ++i) {
        CHECK(i < model.size(), "the iterator runs past the items");
        CHECK(same(*it, model[i]), "a list item differs from the model");
        CHECK(same(list.at(static_cast<unsigned>(i)), model[i]), "at() differs from the iterator");
    }
    CHECK(i == model.size(), "the iterator stops early");
}

void checkSplit(const std::string& text, char separator) {
    const vorn_string t(text.c_str());
    vorn_string left("stale");
    vorn_string right("stale");
    const int at = t.split(separator, left, right);
    const std::size_t found = text.find(separator);
    if (found == std::string::npos) {
        CHECK(at == -1 && same(left, text) && same(right, ""), "split without the separator");
    } else {
        CHECK(at == static_cast<int>(found), "split position");
        CHECK(same(left, text.substr(0, found)) && same(right, text.substr(found + 1)), "split parts");
    }
    // Into the text itself.
    vorn_string self(text.c_str());
    vorn_string other;
    self.split(separator, self, other);
    CHECK(same(self, found == std::string::npos ? text : text.substr(0, found)), "split into itself (left)");
    vorn_string self2(text.c_str());
    vorn_string other2;
    self2.split(separator, other2, self2);
    CHECK(same(self2, found == std::string::npos ? std::string() : text.substr(found + 1)),
          "split into itself (right)");
}

void run(const std::string& t, const std::string& a, const std::string& control) {
    T_ = t;
    A_ = a;
    const char separator = control.size() > 0 ? control[0] : ',';
    const char fill = control.size() > 1 ? control[1] : '\0';
    const int width = control.size() > 2 ? static_cast<unsigned char>(control[2]) % 80 - 8 : 0;
    const int base = control.size() > 3 ? static_cast<signed char>(control[3]) : 10;

    // Texts, copies, moves, assignment.
    const vorn_string tv(t.c_str());
    const vorn_string av(a.c_str());
    CHECK(same(tv, t) && same(av, a), "construction from a text");
    CHECK(tv == t.c_str() && t.c_str() == tv && tv == vorn_string(t.c_str()), "equality with itself");
    CHECK((tv == av) == (t == a), "equality of two texts");
    vorn_string copy(tv);
    vorn_string moved(std::move(copy));
    CHECK(same(moved, t) && sound(copy), "copy and move");
    copy = av;
    const vorn_string& sameText = copy;
    copy = sameText;  // assignment to itself
    CHECK(same(copy, a), "assignment");
    copy = static_cast<const char*>(nullptr);
    CHECK(same(copy, ""), "assignment of null");

    // Numbers.
    CHECK(tv.toInt() == toIntModel(t) && static_cast<int>(tv) == tv.toInt(), "toInt differs from the model");
    CHECK(av.toInt() == toIntModel(a), "toInt differs from the model (A)");
    for (const int value : {tv.toInt(), av.toInt(), INT_MIN, INT_MAX}) {
        CHECK(same(vorn_string(value, '\0', 0, 10), std::to_string(value)), "plain decimal text");
        CHECK(same(vorn_string(value, fill, width, base), numberModel(value, fill, width, base)),
              "integer text differs from the model");
        CHECK(same(tv.arg(value, fill, width, base), argModel(t, numberModel(value, fill, width, base))),
              "arg with an integer differs from the model");
    }

    // arg.
    CHECK(same(tv.arg(av), argModel(t, a)), "arg differs from the model");
    CHECK(same(tv.arg(a.c_str()), argModel(t, a)), "arg with a plain text differs from the model");
    CHECK(same(tv.arg(static_cast<const char*>(nullptr)), argModel(t, "")), "arg with null");
    // (Inserting a text into each of its own placeholders grows as the square
    // of its length: short texts only.)
    if (t.size() <= 256) CHECK(same(tv.arg(tv), argModel(t, t)), "arg with itself");
    // The debug output's nine calls, each seeing what the last inserted.
    vorn_string chain = tv;
    std::string chainModel = t;
    for (int i = 0; i < 9; ++i) {
        chain = i % 2 == 0 ? chain.arg(av) : chain.arg("x");
        chainModel = argModel(chainModel, i % 2 == 0 ? a : "x");
        CHECK(same(chain, chainModel), "the nine-call arg chain differs from the model");
    }

    // Concatenation.
    CHECK(same(tv + av, t + a) && same(tv + a.c_str(), t + a) && same(t.c_str() + av, t + a),
          "concatenation");
    CHECK(same(vorn_string(t.c_str()) + av, t + a), "concatenation onto a temporary");
    CHECK(same(tv + static_cast<const char*>(nullptr), t), "concatenation with null");
    vorn_string grow(t.c_str());
    grow += av;
    grow += grow;
    grow += static_cast<const char*>(nullptr);
    CHECK(same(grow, t + a + t + a), "appending, itself included");
    grow.append(a.c_str(), static_cast<unsigned>(a.size()));
    CHECK(same(grow, t + a + t + a + a), "append of a count");

    // split and lists.
    checkSplit(t, separator);
    checkSplit(t, '=');
    for (const char sep : {separator, ',', ' '}) {
        const vorn_stringlist list(t.c_str(), sep);
        const std::vector<std::string> model = listModel(t, sep);
        checkList(list, model);
        vorn_stringlist copied(list);
        checkList(copied, model);
        vorn_stringlist assigned;
        assigned = copied;
        const vorn_stringlist& sameList = assigned;
        assigned = sameList;  // assignment to itself
        checkList(assigned, model);
        vorn_stringlist taken(std::move(copied));
        checkList(taken, model);
        std::vector<std::string> more = model;
        CHECK(taken.append(av), "append to a list");
        more.push_back(a);
        checkList(taken, more);
    }
    checkList(vorn_stringlist(nullptr, ','), {});
    // Objects on the heap, as components make them.
    vorn_string* heap = new vorn_string(t.c_str());
    vorn_stringlist* heapList = new vorn_stringlist(a.c_str(), separator);
    CHECK(heap != nullptr && heapList != nullptr && same(*heap, t), "heap objects");
    delete heap;
    delete heapList;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(3);
    std::size_t line = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && line < 2) {
            ++line;
            continue;
        }
        lines[line] += static_cast<char>(data[i]);
    }
    // A NUL ends a text, as for every plain text the library takes.
    run(std::string(lines[0].c_str()), std::string(lines[1].c_str()), lines[2]);
    return 0;
}
