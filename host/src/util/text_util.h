// util/: small helpers shared across the host.
//
// Small text helpers shared by the host's parsers and printers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_host {

// The text in double quotes, with \\, \", \n, \r, \t and \xHH for every
// other byte that visible() escapes, so that every byte is visible in a
// transcript; read_quoted reads it back to the same bytes.
std::string quoted(const std::string& text);
// The text as it is where it is printable UTF-8; else escaped in place: \n,
// \r, \t, \xHH for the other C0 controls and DEL, both bytes of a C1 control
// (U+0080 to U+009F: \xC2\x9B) and each byte that does not begin or continue
// a well-formed UTF-8 sequence (\xFF; overlong forms and surrogates too).
// No quotes and no escaped backslash: a printable text looks the same, and
// no text can end a line, move the cursor or reach a terminal as an escape
// sequence.
std::string visible(const std::string& text);
// The most of a long text a message, a summary or a report shows: a text the
// component (or a file) controls may be 16 MiB or more.
constexpr size_t shown_text_limit = 4096;
// The first limit bytes of text at most, cut before a UTF-8 sequence that
// would not fit whole.
std::string text_prefix(const std::string& text, size_t limit = shown_text_limit);
// quoted(text), or for a longer text than limit quoted(text_prefix(text))
// followed by " (and N bytes more)".
std::string quoted_prefix(const std::string& text, size_t limit = shown_text_limit);
// visible(text) likewise.
std::string visible_prefix(const std::string& text, size_t limit = shown_text_limit);
// quoted(text), or the word null for a null pointer.
std::string quoted_or_null(const char* text);

// A protocol integer: signed decimal, no blanks, no leading zeros, no "+",
// within 32 bits ("0", "12", "-3"; not "012", "+5", "-0").
bool parse_protocol_int(const std::string& word, int32_t& out);
// A scenario integer: optional sign then decimal digits, within 32 bits.
bool parse_int(const std::string& word, int32_t& out);

// Glob match where "*" stands for any run of characters (also none); every
// other character matches itself.
bool glob_match(const std::string& pattern, const std::string& text);

// text without trailing blanks, tabs, CR and LF.
std::string trim_right(const std::string& text);
// text without leading blanks and tabs.
std::string trim_left(const std::string& text);

// Replaces every occurrence of what in text by with.
std::string replace_all(std::string text, const std::string& what, const std::string& with);

// Reads a double-quoted text starting at text[pos] (which must be '"'), with
// the escapes \\ \" \n \r \t \0 and \xHH; pos moves past the closing quote.
bool read_quoted(const std::string& text, size_t& pos, std::string& out, std::string& error);

// Splits a line into words at blanks and tabs; a word that begins with '"' is
// a quoted text as read_quoted reads it (so it may hold blanks or be empty).
bool split_words(const std::string& line, std::vector<std::string>& words, std::string& error);

}  // namespace vorn_host
