// How a module's relay is started on this system: relay_settings_posix.cpp
// (the POSIX relay, or the Windows relay under wine for a DLL),
// relay_settings_win32.cpp (vorn-relay.exe for every module).
#pragma once

#include <string>

#include "relay/relay_endpoint.h"
#include "session/session_setup.h"

namespace vorn_host {

// The relay, its launcher and its channel for the module access gives.
relay_endpoint::settings relay_settings(const module_access& access);

// Why a Windows module cannot be played here (its relay or wine is not
// there), or empty.
std::string cannot_play(const module_access& access, const relay_endpoint::settings& s);

}  // namespace vorn_host
