/*
 * Fills in a relay's start settings along two paths: a native module gets the relay beside this
 * program, while a Windows module also gets a wine launcher, a wine prefix and a stream channel.
 * cannot_play reads those settings back, so it needs the ones relay_settings gave for the same
 * access.
 */
#include "session/relay_settings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "isolation/child_process.h"
#include "isolation/wine.h"

namespace vorn_host {

relay_endpoint::settings relay_settings(const module_access& access) {
    relay_endpoint::settings s;
    s.module = access.module;
    s.timeout = access.timeout;
    s.load_timeout = access.load_timeout;
    s.scenario_timeout = access.scenario_timeout;
    if (!access.windows_module) {
        s.relay = program_beside_self("vorn-relay");
        return s;
    }
    // Set but empty counts as unset.
    const char* relay_exe = std::getenv("VORN_RELAY_EXE");
    s.relay = relay_exe && *relay_exe ? relay_exe : program_beside_self("vorn-relay.exe");
    s.launcher = find_wine();
    s.wine_prefix = wine_prefix();
    s.stream = true;
    s.module = wine_path(access.module);
    // module now holds the path as wine_path gives it; shown keeps the caller's.
    s.shown = access.module;
    // Wine's own messages stay out of the run's output unless asked for:
    // WINEDEBUG=-all for the wine vorn-host starts, unless WINEDEBUG is set.
    setenv("WINEDEBUG", "-all", 0);
    return s;
}

std::string cannot_play(const module_access& access, const relay_endpoint::settings& s) {
    if (!s.stream || !access.windows_module) return "";
    // With an error_code the check does not throw: a path that cannot be examined counts as not
    // there.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(s.relay, ignored)) {
        return "cannot load module " + access.module + ": it is a Windows DLL, played by " + s.relay +
               ", which is not there (VORN_RELAY_EXE names another)";
    }
    if (s.launcher.empty()) {
        return "cannot load module " + access.module +
               ": it is a Windows DLL, played under wine, and wine is not installed (" + wine_missing() + ")";
    }
    return "";
}

}  // namespace vorn_host
