// util/: small helpers shared across the host.
//
// The command lines vorn-host prints for a person to paste into a POSIX
// shell (a replay's "play it with" line): each word quoted when the shell
// would otherwise split or expand it, each path absolute so that the line
// plays the same from any folder.
#pragma once

#include <string>

namespace vorn_host {

// word as one POSIX shell word: unchanged when it holds only letters, digits
// and _ @ % + = : , . / -; else in single quotes (a ' as '\''); a word with a
// control byte (a newline, say) as $'...' with \n, \t, \r, \\, \' and \xHH,
// so that the line stays one line.
std::string shell_word(const std::string& word);

// path made absolute from the current folder, with its links and . and ..
// resolved as far as it exists ("" stays ""; path itself when it cannot be
// resolved).
std::string absolute_path(const std::string& path);

}  // namespace vorn_host
