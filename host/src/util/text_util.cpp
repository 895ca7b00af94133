/*
 * Escapes texts for display, shortens long ones, and parses words, integers and simple globs.
 * quoted() and visible() share one escaper, which asks utf8_sequence what may pass unchanged;
 * text_prefix asks the same function where a text can be cut. The prefix variants cut first and
 * escape afterwards, so an escape is never split. In the other direction split_words hands each
 * quoted word to read_quoted, and both integer parsers end in parse_decimal after their own rules
 * for signs and zeros.
 */
#include "util/text_util.h"

#include <cstdio>
#include <cstdlib>

namespace vorn_host {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (1 for ASCII), or
// 0 when none begins there.
size_t utf8_sequence(const std::string& text, size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. A stray
    // continuation byte (80 to BF) or anything above F4 falls through to the last branch.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong form
        if (c == 0xED) high = 0x9F;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;   // no overlong form
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The sequence is cut off by the end of the text. at must be below text.size(), or the
    // subtraction would wrap.
    if (text.size() - at < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        // The narrowed range applies to the second byte alone: ED A0 80, a surrogate, fails here
        // because A0 is above 9F.
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

void hex_escape(std::string& out, unsigned char c) {
    char hex[8];
    // Always two digits, since read_quoted takes exactly two: byte FF followed by the letter A
    // becomes \xFFA and reads back unambiguously.
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
}

// text with every byte escaped that is not printable UTF-8; in_quotes: also
// backslash and double quote.
std::string escaped(const std::string& text, bool in_quotes) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = utf8_sequence(text, i);
        if (length == 0) {
            // One byte is escaped and the scan resumes at the next, so valid text right after a
            // bad byte is still shown as it is.
            hex_escape(out, c);
            ++i;
            continue;
        }
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {  // C1
            hex_escape(out, c);
            hex_escape(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '\\': out += in_quotes ? "\\\\" : "\\"; break;
        case '"': out += in_quotes ? "\\\"" : "\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) hex_escape(out, c);
            else out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string quoted(const std::string& text) { return "\"" + escaped(text, true) + "\""; }

std::string visible(const std::string& text) { return escaped(text, false); }

std::string text_prefix(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t cut = limit;
    // Back to the start of the sequence the cut falls into (at most three
    // continuation bytes), unless that is no sequence anyway.
    for (size_t back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    // With limit 4 and "abc" followed by E2 82 AC, cut steps from 82 back to E2 and the prefix is
    // "abc". Where no valid sequence starts at cut, the text is cut at exactly limit bytes. The
    // result can be empty when the first character is longer than limit.
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 || utf8_sequence(text, cut) == 0) cut = limit;
    return text.substr(0, cut);
}

namespace {

std::string more_than_shown(const std::string& text, const std::string& shown_prefix, size_t prefix_size) {
    // The count is in bytes of the original text. prefix_size is passed separately because
    // escaping can make shown_prefix longer than the bytes it stands for.
    return shown_prefix + " (and " + std::to_string(text.size() - prefix_size) + " bytes more)";
}

}  // namespace

std::string quoted_prefix(const std::string& text, size_t limit) {
    if (text.size() <= limit) return quoted(text);
    const std::string prefix = text_prefix(text, limit);
    return more_than_shown(text, quoted(prefix), prefix.size());
}

std::string visible_prefix(const std::string& text, size_t limit) {
    if (text.size() <= limit) return visible(text);
    const std::string prefix = text_prefix(text, limit);
    return more_than_shown(text, visible(prefix), prefix.size());
}

std::string quoted_or_null(const char* text) { return text ? quoted(text) : "null"; }

namespace {

bool parse_decimal(const std::string& word, size_t start, int32_t& out) {
    // Refuses an empty word and a lone sign.
    if (start >= word.size()) return false;
    for (size_t i = start; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(word.c_str(), &end, 10);
    // 2147483648 fits a long long and passes the first two tests; the range test refuses it.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

bool parse_protocol_int(const std::string& word, int32_t& out) {
    size_t start = (!word.empty() && word[0] == '-') ? 1 : 0;
    if (start >= word.size()) return false;
    // "0" passes, as it is one character without a sign; "012" fails by its length and "-0" by its
    // sign.
    if (word[start] == '0' && (word.size() > start + 1 || start == 1)) return false;
    return parse_decimal(word, start, out);
}

bool parse_int(const std::string& word, int32_t& out) {
    size_t start = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    return parse_decimal(word, start, out);
}

bool glob_match(const std::string& pattern, const std::string& text) {
    // Iterative match with back-tracking to the last "*".
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers this star and first lets it match nothing; mark is where the text after
            // its run begins.
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // A mismatch makes the last star take one more character and retries the rest. For
            // "*ab" on "aab", the b fails against the second a, mark moves to 1 and "ab" then
            // matches. Earlier stars need no retry, since their shortest match leaves the most
            // text for what follows.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string trim_right(const std::string& text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string trim_left(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start);
}

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
    // An empty what is found at every position, so the loop below would not end.
    if (what.empty()) return text;
    // The search resumes behind the inserted text, so replacing "a" by "aa" ends.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

bool read_quoted(const std::string& text, size_t& pos, std::string& out, std::string& error) {
    out.clear();
    size_t i = pos + 1;
    while (i < text.size() && text[i] != '"') {
        char c = text[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the loop and is reported below as a missing
        // closing quote.
        if (i >= text.size()) break;
        char e = text[i++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        // Takes the single digit 0, not an octal number: \012 gives a NUL followed by "12".
        case '0': out += '\0'; break;
        case 'x': {
            auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            int hi = i < text.size() ? hex(text[i]) : -1;
            int lo = i + 1 < text.size() ? hex(text[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hex digits";
                return false;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            error = std::string("unknown escape \\") + e;
            return false;
        }
    }
    if (i >= text.size()) {
        error = "missing closing \"";
        return false;
    }
    // pos moves on success alone; after an error it still points at the opening quote, while out
    // may hold the part already decoded.
    pos = i + 1;
    return true;
}

bool split_words(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return true;
        std::string word;
        if (line[i] == '"') {
            if (!read_quoted(line, i, word, error)) return false;
            // read_quoted left i just behind the closing quote, so "a"b is refused instead of
            // becoming two words.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                error = "a blank must follow a quoted text";
                return false;
            }
        } else {
            // A quote inside an unquoted word is an ordinary character: a"b c" gives the words a"b
            // and c".
            size_t end = line.find_first_of(" \t", i);
            if (end == std::string::npos) end = line.size();
            word = line.substr(i, end - i);
            i = end;
        }
        words.push_back(word);
    }
}

}  // namespace vorn_host
