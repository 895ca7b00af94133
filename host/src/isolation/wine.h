// Windows programs on Linux: started under wine (Debian's wine, wine32:i386).
#pragma once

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

}  // namespace vorn_host
