/*
 * Finds the wine program and its prefix from the environment, turns Linux paths into the form a
 * program under wine reads, and makes a prefix that does not exist yet. The prefix's stamp file is
 * the one test of whether it is made: it is looked for before wineboot starts and again after it
 * ends. When wineboot overruns its deadline, its process group is ended first, then the wine
 * server, and the stamp is removed last.
 */
#include "isolation/wine.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "isolation/child_process.h"
#include "util/signal_name.h"

namespace vorn_host {

namespace {

// Unset and set but empty come out the same: an empty string.
std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The error_code form keeps a missing or unreachable path from throwing; it simply counts as no
// file.
bool is_file(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// Written by wineboot when it begins to make or update the prefix.
std::string stamp_of(const std::string& prefix) { return prefix + "/.update-timestamp"; }

// Ends every process of the prefix's wine server, and the server: what a
// wineboot cut short left running (services it started in sessions of their
// own) would otherwise hold the next start waiting for that wineboot. The
// server is wineserver beside wine; a wine without one is left alone.
void end_wine_server(const std::string& wine) {
    // "/usr/bin/wine" gives "/usr/bin/wineserver"; a name without a slash gives plain
    // "wineserver".
    const size_t slash = wine.rfind('/');
    const std::string server = (slash == std::string::npos ? std::string() : wine.substr(0, slash + 1)) + "wineserver";
    if (!is_file(server)) return;
    std::string ignored;
    std::unique_ptr<child_process> kill = start_quiet_child(server, {"-k"}, ignored);
    if (!kill) return;
    // Bounded, so that a server that will not stop cannot hold up the run for more than about ten
    // seconds.
    kill->wait_until(child_process::clock::now() + std::chrono::seconds(10));
    kill->end_group();
}

}  // namespace

std::string find_wine() {
    const std::string named = from_environment("VORN_WINE");
    // A VORN_WINE that names no file ends the search without a look at PATH; wine_missing() words
    // its message by the same rule.
    if (!named.empty()) return is_file(named) ? named : "";
    const std::string path = from_environment("PATH");
    size_t start = 0;
    // The <= lets an empty last entry count: "/a:" tries "/a", then ".", the current folder.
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
    // absolute() gives an empty path on failure; the path is then used as it came.
    if (full.empty()) full = path;
    for (char& c : full) {
        if (c == '/') c = '\\';
    }
    return "Z:" + full;
}

std::string wine_prefix() {
    const std::string named = from_environment("WINEPREFIX");
    if (!named.empty()) return named;
    const std::string home = from_environment("HOME");
    return home.empty() ? "" : home + "/.wine";
}

bool make_wine_prefix(const std::string& wine, const std::string& prefix,
                      const std::chrono::steady_clock::time_point* deadline, std::string& error) {
    if (is_file(stamp_of(prefix))) return true;
    std::string why;
    std::unique_ptr<child_process> boot = start_quiet_child(wine, {"wineboot.exe", "--init"}, why);
    if (!boot) {
        error = why;
        return false;
    }
    const bool ended = boot->wait_until(deadline ? *deadline : child_process::clock::time_point::max());
    boot->end_group();
    if (!ended) {
        end_wine_server(wine);
        // Only after the server is ended, since a process still at work on the prefix could write
        // the stamp again.
        std::error_code ignored;
        std::filesystem::remove(stamp_of(prefix), ignored);
        error = "wine did not make its prefix " + prefix + " in time";
        return false;
    }
    // The stamp decides, not the exit status, which serves only for the message.
    if (!is_file(stamp_of(prefix))) {
        const child_process::ending how = boot->how();
        error = "wine could not make its prefix " + prefix + " (wineboot.exe --init ended with " +
                (how.exited ? "exit status " + std::to_string(how.code) : signal_name(how.signal)) + ")";
        return false;
    }
    return true;
}

}  // namespace vorn_host
