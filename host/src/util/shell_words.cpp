#include "util/shell_words.h"

#include <cstdio>
#include <filesystem>

namespace vorn_host {

std::string shell_word(const std::string& word) {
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
    out = "$'";
    for (unsigned char c : word) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "'";
}

std::string absolute_path(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.string() : resolved.string();
}

}  // namespace vorn_host
