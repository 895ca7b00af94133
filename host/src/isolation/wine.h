// Windows programs on Linux: started under wine (Debian's wine, wine32:i386).
#pragma once

#include <chrono>
#include <string>

namespace vorn_host {

// The wine program: VORN_WINE when it names a file, else the first "wine" on
// PATH; empty when there is none.
std::string find_wine();
// Why find_wine() found none, for a message: "none on PATH", or "VORN_WINE
// names X, which is no file".
std::string wine_missing();
// A file's path as a program under wine sees it: absolute, on drive Z: (the
// Linux root in a wine prefix as made), with backslashes.
std::string wine_path(const std::string& path);

// The wine prefix wine will use: WINEPREFIX, else $HOME/.wine; empty when
// neither is set.
std::string wine_prefix();

// Makes the wine prefix, when it is not made yet, before the relay starts in
// it: "wine wineboot.exe --init" in a process group of its own, its output
// discarded (wine's words on a new prefix are not the run's), waited for
// until deadline (null: no limit). A prefix counts as made once wine has
// written its .update-timestamp. A wineboot that overruns is ended with its
// group, the prefix's wine server with every process it still runs
// ("wineserver -k"), and its .update-timestamp (written when it begins)
// removed, so that the next start makes the prefix again instead of finding
// it half made, or waiting for the wineboot that was cut short.
// False, with error telling why, when the prefix was not made.
bool make_wine_prefix(const std::string& wine, const std::string& prefix,
                      const std::chrono::steady_clock::time_point* deadline, std::string& error);

}  // namespace vorn_host
