// The shell glob of a file name, as --only matches scenarios: the same on
// every system (POSIX fnmatch with no flags, which the Windows build has not).
#pragma once

#include <string>

namespace vorn_host {

// Whether name matches pattern: "*" any run of characters (also none), "?"
// any one character, "[...]" one character of the set (ranges "a-z",
// classes "[:digit:]", negated by a leading "!" or "^"; a "]" first is one
// of the set), "\" makes the next character plain (one that ends the
// pattern matches nothing). A "[" with no closing "]" is a plain "[". Bytes are compared as they are (no case folding, no
// special "/" or leading ".").
bool name_glob_match(const std::string& pattern, const std::string& name);

}  // namespace vorn_host
