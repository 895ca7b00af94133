// decodeVORNString: blank-separated tokens, optionally quoted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decodeVORNString.h"

namespace {

struct decode_case {
    const char* label;
    // A std::string cannot stand for a null pointer, so this flag makes the test pass one. The
    // text is then left empty and the expectations are those of an empty text.
    bool isNull;
    std::string text;
    char quote;
    std::vector<std::string> tokens;
};

// Numbers the words so that a lost or shifted one can be recognised: words(3) gives "w1 w2 w3".
std::string words(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        // The blank goes before each word but the first, so the text has neither a leading nor a
        // trailing blank.
        if (i > 1) out += ' ';
        out += "w" + std::to_string(i);
    }
    return out;
}

// The tokens that words(count) should decode to. Words(40) is paired with wordTokens(32), since
// decoding stops at 32 tokens.
std::vector<std::string> wordTokens(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back("w" + std::to_string(i));
    return out;
}

// Token 0 begins at the very start of the text, so a leading blank or quote leaves it empty and
// the first value of "'7' '3'" is token 1. A trailing blank adds no token, and a quote in the
// middle of a word ends that word and opens the next: "ab'cd'" gives "ab" and "cd".
std::vector<decode_case> decodeCases() {
    return {
        {"two numbers", false, "12 0", '\'', {"12", "0"}},
        {"quoted token keeps blanks", false, "12 'a b' 3", '\'', {"12", "a b", "3"}},
        {"leading quote: empty token 0", false, "'x'", '\'', {"", "x"}},
        {"leading blank: empty token 0", false, " 12", '\'', {"", "12"}},
        {"empty quotes make a token", false, "a '' b", '\'', {"a", "", "b"}},
        {"runs of blanks", false, "a  b", '\'', {"a", "b"}},
        {"quote inside a word", false, "ab'cd'", '\'', {"ab", "cd"}},
        {"missing closing quote", false, "'abc", '\'', {"", "abc"}},
        {"missing closing quote keeps blanks", false, "'a b", '\'', {"", "a b"}},
        {"single blank", false, " ", '\'', {""}},
        {"tab is no separator", false, "a\tb", '\'', {"a\tb"}},
        {"two quotes", false, "''", '\'', {"", ""}},
        {"doubled quote is no escape", false, "'a''b'", '\'', {"", "a", "b"}},
        {"trailing blank", false, "12 ", '\'', {"12"}},
        {"quoted reply of SD", false, "'7' '3'", '\'', {"", "7", "3"}},
        {"another quote character", false, "12 \"a b\" 'c d'", '"', {"12", "a b", "'c", "d'"}},
        {"32 words", false, words(32), '\'', wordTokens(32)},
        {"40 words give 32", false, words(40), '\'', wordTokens(32)},
        {"32 words then empty quotes", false, words(32) + " ''", '\'', wordTokens(32)},
        {"empty text", false, "", '\'', {}},
        {"null text", true, "", '\'', {}},
        // Texts of 48 bytes and more are scanned a run at a time.
        {"long quoted token with blanks", false, "12 '" + std::string(30, 'a') + " " + std::string(30, 'b') + "' 0",
         '\'', {"12", std::string(30, 'a') + " " + std::string(30, 'b'), "0"}},
        {"long unclosed quote", false, "x '" + std::string(60, ' ') + "y", '\'', {"x", std::string(60, ' ') + "y"}},
        {"long run of blanks", false, "a" + std::string(60, ' ') + "b ", '\'', {"a", "b"}},
        {"long words, quotes mid word", false, std::string(50, 'p') + "'q'" + std::string(50, 'r') + "''",
         '\'', {std::string(50, 'p'), "q", std::string(50, 'r'), ""}},
        {"long, leading quote and empty quotes", false, "''" + std::string(50, 'z') + " '' ", '\'',
         {"", "", std::string(50, 'z'), ""}},
        {"long, the blank as quote", false, "a b" + std::string(50, 'c') + "  d", ' ',
         {"a", "b" + std::string(50, 'c'), "d"}},
        {"long, tab and another quote", false, "\t" + std::string(50, 'e') + " \"f g\"h", '"',
         {"\t" + std::string(50, 'e'), "f g", "h"}},
    };
}

TEST(DecodeVORNString, DecodesEveryCaseOfTheTable) {
    for (const decode_case& c : decodeCases()) {
        SCOPED_TRACE(c.label);
        // The case outlives the decoder, so the text passed in stays valid for the comparison of
        // pointers below.
        const decodeVORNString decoder(c.isNull ? nullptr : c.text.c_str(), c.quote);
        EXPECT_EQ(decoder.quote, c.quote);
        // Stops the test on a wrong count, as the loop below goes by the expected number of tokens
        // and would compare the wrong entries.
        ASSERT_EQ(decoder.count, static_cast<int32_t>(c.tokens.size()));
        for (std::size_t i = 0; i < c.tokens.size(); ++i)
            EXPECT_STREQ(decoder.tokens[i], c.tokens[i].c_str()) << "token " << i;
        // Null and empty text share this branch: both have no tokens and need no buffer.
        if (c.text.empty()) {
            EXPECT_EQ(decoder.buffer, nullptr);
        } else {
            ASSERT_NE(decoder.buffer, nullptr);
            // The tokens must lie in a copy, not in the caller's text.
            EXPECT_NE(decoder.buffer, c.text.c_str());
            EXPECT_EQ(decoder.tokens[0], decoder.buffer);  // token 0 starts the text
        }
        // Beyond count: one shared empty text, never null.
        for (int i = decoder.count; i < decodeVORNString::maxTokens; ++i) {
            ASSERT_NE(decoder.tokens[i], nullptr) << "token " << i;
            EXPECT_STREQ(decoder.tokens[i], "") << "token " << i;
            // While count is below maxTokens the last entry is itself unused, so it can serve as
            // the reference for the shared text. With a full table the loop does not run.
            EXPECT_EQ(decoder.tokens[i], decoder.tokens[decodeVORNString::maxTokens - 1]);
        }
    }
}

TEST(DecodeVORNString, ThirtySecondTokenEndsAtTheBlankBeforeTheNext) {
    const std::string text = words(40);
    const decodeVORNString decoder(text.c_str(), '\'');
    ASSERT_EQ(decoder.count, 32);
    // The text goes on with w33, so the last token must be closed at its own blank; otherwise it
    // would read "w32 w33" and so on.
    EXPECT_STREQ(decoder.tokens[31], "w32");
}

TEST(DecodeVORNString, LeavesTheCallersTextAlone) {
    // A writable array, so that a decoder cutting tokens in place would visibly change it. Writing
    // into a string literal would be undefined instead.
    char text[] = "12 'a b' 3";
    const decodeVORNString decoder(text, '\'');
    EXPECT_STREQ(text, "12 'a b' 3");
}

TEST(DecodeVORNString, LivesOnTheCHeap) {
    // Creates the object with new, where the other tests keep it on the stack, so its allocation
    // and release are exercised too.
    decodeVORNString* decoder = new decodeVORNString("7 3", '\'');
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->count, 2);
    delete decoder;  // frees the buffer with the object
}

}  // namespace
