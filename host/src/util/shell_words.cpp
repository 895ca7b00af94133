/*
 * Prepares words and paths for a command line that is pasted into a shell. shell_word scans the
 * word once and picks the lightest form that keeps it whole: bare, single-quoted, or $'...' when
 * it holds a control byte. absolute_path asks the file system.
 */
#include "util/shell_words.h"

#include <cstdio>
#include <filesystem>

#include "util/text_util.h"

namespace vorn_host {

std::string shell_word(const std::string& word) {
    // Without quotes an empty word would vanish from the command line.
    if (word.empty()) return "''";
    bool plain = true, control = false;
    for (unsigned char c : word) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string("_@%+=:,./-").find(static_cast<char>(c)) != std::string::npos;
        plain = plain && safe;
        control = control || c < 0x20 || c == 0x7f;
    }
    if (plain) return word;
    std::string out;
    if (!control) {
        out = "'";
        for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    // $'...': backslash and quote escaped here, the control bytes by visible().
    for (char c : word) {
        // visible() leaves backslashes alone, so they are doubled first; doubling them afterwards
        // would spoil the escapes it adds.
        if (c == '\\') out += "\\\\";
        else if (c == '\'') out += "\\'";
        else out += c;
    }
    return "$'" + visible(out) + "'";
}

std::string absolute_path(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    // When only the resolving fails, the absolute path is still returned.
    return ec ? absolute.string() : resolved.string();
}

}  // namespace vorn_host
