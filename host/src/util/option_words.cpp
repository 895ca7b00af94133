/*
 * Recognises options written as one word with "=" or as two words, and reads a time limit in
 * seconds, keeping no state between calls.
 */
#include "util/option_words.h"

#include <cstdlib>

namespace vorn_host {

bool names_option(const std::string& arg, const char* name) {
    const std::string n = name;
    // Comparing through the "=" keeps "--only" from matching "--onlyx=1".
    return arg == n || arg.compare(0, n.size() + 1, n + "=") == 0;
}

bool take_option_value(const std::string& arg, const char* name, int& i, int argc, const char* const* argv,
                       std::string& value) {
    const std::string n = name;
    if (arg == n) {
        if (i + 1 >= argc) return false;
        value = argv[++i];
        return true;
    }
    if (arg.compare(0, n.size() + 1, n + "=") == 0) {
        value = arg.substr(n.size() + 1);
        return true;
    }
    return false;
}

bool parse_seconds(const std::string& text, double& out) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // strtod stops at a second point, so "1.2.3" leaves end on "." and fails; out has been written
    // even then.
    return *end == '\0' && out >= 0 && out < 1e9;
}

}  // namespace vorn_host
