// The lock's promise reads texts the way the component does: its number
// reading, its split of script commands and its first SD token are checked
// here against the component's own code (the string library, parsedCommand,
// decodeVORNString) on tables of ordinary and odd texts, so that a random
// run never calls a legal road a broken promise.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "decodeVORNString.h"
#include "checks/lock_promise.h"
#include "parsedCommand.h"
#include "vorn_string.h"

using vorn_host::lock_promise;

namespace {

const std::vector<std::string>& odd_texts() {
    static const std::vector<std::string> texts = {
        "", "0", "1", "12", "-3", "+5", "-0", "+", "-", " 12", "\t\n\v\f\r7", "12x", "1 2", "abc", "0x1", "- 1",
        "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999", "-99999999999",
        "00000000000000000000012", "'7' '3'", " '7'", "12'3'", "12 0", "'abc", "''", "a '' b", "a\tb",
        "instance=main", "instance.main=x", "index", "=5", "a..b", "a.b.c=d.e", "index= 3", "a = b", "a=",
        std::string(33, '.') + "=v", "index" + std::string(31, '.') + "=5", "index" + std::string(32, '.') + "=5",
        "x=1=2", std::string(300, '9'), "%1", "\xC3\xA9"};
    return texts;
}

TEST(LockPromise, ReadsNumbersAsTheStringLibraryDoes) {
    for (const std::string& text : odd_texts()) {
        EXPECT_EQ(lock_promise::text_number(text), vorn_string(text.c_str()).toInt()) << '"' << text << '"';
    }
    EXPECT_EQ(lock_promise::text_number("99999999999"), INT32_MAX);
    EXPECT_EQ(lock_promise::text_number("-99999999999"), INT32_MIN);
    EXPECT_EQ(lock_promise::text_number(" +7x"), 7);
}

TEST(LockPromise, SplitsCommandsAsParsedCommandDoes) {
    for (const std::string& text : odd_texts()) {
        parsedCommand parsed;
        parsed.build(text.c_str());
        std::string name, value;
        lock_promise::split_command(text, name, value);
        EXPECT_EQ(name, parsed.name) << '"' << text << '"';
        EXPECT_EQ(value, parsed.value) << '"' << text << '"';
        parsed.release();
    }
    std::string name, value;
    lock_promise::split_command("index" + std::string(32, '.') + "=5", name, value);
    EXPECT_EQ(name, "index");
    EXPECT_EQ(value, "");  // the 32nd sub-field runs to the end: no value
    lock_promise::split_command("instance.main=x", name, value);
    EXPECT_EQ(name, "instance");
    EXPECT_EQ(value, "x");
}

TEST(LockPromise, TakesTheFirstTokenAsTheDecoderDoes) {
    for (const std::string& text : odd_texts()) {
        decodeVORNString tokens(text.c_str(), '\'');
        EXPECT_EQ(lock_promise::first_token(text), tokens.tokens[0]) << '"' << text << '"';
    }
    EXPECT_EQ(lock_promise::first_token("12 0"), "12");
    EXPECT_EQ(lock_promise::first_token("'7' '3'"), "");
    EXPECT_EQ(lock_promise::first_token("12'3'"), "12");
}

}  // namespace
