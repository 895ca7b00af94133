#include "session/session_setup.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "boundary/direct_endpoint.h"
#include "boundary/loader.h"
#include "relay/relay_endpoint.h"
#include "isolation/child_process.h"
#include "isolation/wine.h"

namespace vorn_host {

namespace {

relay_endpoint::settings relay_settings(const module_access& access) {
    relay_endpoint::settings s;
    s.module = access.module;
    s.timeout = access.timeout;
    s.load_timeout = access.load_timeout;
#if defined(_WIN32)
    s.relay = program_beside_self("vorn-relay.exe");
    s.stream = true;
#else
    if (!access.windows_module) {
        s.relay = program_beside_self("vorn-relay");
        s.module_fd = access.module_fd;
        s.sandbox = access.sandbox;
        return s;
    }
    const char* relay_exe = std::getenv("VORN_RELAY_EXE");
    s.relay = relay_exe && *relay_exe ? relay_exe : program_beside_self("vorn-relay.exe");
    s.launcher = find_wine();
    s.wine_prefix = wine_prefix();
    s.stream = true;
    s.module = wine_path(access.module);
    s.shown = access.module;
    // Wine's own messages stay out of the run's output unless asked for:
    // WINEDEBUG=-all for the wine vorn-host starts, unless WINEDEBUG is set.
    setenv("WINEDEBUG", "-all", 0);
#endif
    return s;
}

// Why a Windows module cannot be played here, or empty.
std::string cannot_play(const module_access& access, const relay_endpoint::settings& s) {
    if (!s.stream || !access.windows_module) return "";
#if !defined(_WIN32)
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(s.relay, ignored)) {
        return "cannot load module " + access.module + ": it is a Windows DLL, played by " + s.relay +
               ", which is not there (VORN_RELAY_EXE names another)";
    }
    if (s.launcher.empty()) {
        return "cannot load module " + access.module +
               ": it is a Windows DLL, played under wine, and wine is not installed (" + wine_missing() + ")";
    }
#endif
    return "";
}

}  // namespace

session_setup::session_setup(const module_access& access, const session_config& config, const scenario_checks& checks,
                             event_observer& out) {
    if (access.isolated) {
        relay_endpoint::settings settings = relay_settings(access);
        if (settings.sandbox) settings.writable.push_back(config.panels);
        auto* relay = new relay_endpoint(settings);
        endpoint_.reset(relay);
        relay->start();  // a failure ends the session at its beginning, with its verdict
    } else {
        endpoint_.reset(new direct_endpoint(access.factory, access.timeout));
    }
    session_.reset(new session(*endpoint_, config, out, checks.promise));
}

session_setup::~session_setup() {
    session_.reset();
    endpoint_.reset();
}

load_check check_loading(const module_access& access) {
    load_check result;
    const relay_endpoint::settings settings = relay_settings(access);
    result.error = cannot_play(access, settings);
    if (!result.error.empty()) {
        result.load_status = module::cannot_load;
        return result;
    }
    relay_endpoint relay(settings);
    if (!relay.start()) {
        result.load_status = relay.load_status();
        result.failure = relay.failure();
        result.error = relay.load_status() != 0 ? relay.error() : relay.failure().error;
        return result;
    }
    std::string warning;
    if (!relay.close(warning)) {
        result.failure = relay.failure();
        result.error = relay.failure().error;
    }
    return result;
}

}  // namespace vorn_host
