#include "isolation/wine.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vorn_host {

namespace {

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool is_file(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

std::string find_wine() {
    const std::string named = from_environment("VORN_WINE");
    if (!named.empty()) return is_file(named) ? named : "";
    const std::string path = from_environment("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = end > start ? path.substr(start, end - start) : ".";
        if (is_file(folder + "/wine")) return folder + "/wine";
        start = end + 1;
    }
    return "";
}

std::string wine_missing() {
    const std::string named = from_environment("VORN_WINE");
    return named.empty() ? "none on PATH" : "VORN_WINE names " + named + ", which is no file";
}

std::string wine_path(const std::string& path) {
    std::error_code ignored;
    std::string full = std::filesystem::absolute(path, ignored).string();
    if (full.empty()) full = path;
    for (char& c : full) {
        if (c == '/') c = '\\';
    }
    return "Z:" + full;
}

}  // namespace vorn_host
