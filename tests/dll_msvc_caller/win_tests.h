// The areas of the Windows test host; each prints and counts its checks.
#pragma once

namespace vorn_win_test {

// lock.dll created with a null host (null_host.cpp).
void runNullHost();
// lock.dll's version resource (version_facts.cpp).
void runVersionFacts();
// Framework diagnostics on the debugger channel (debug_channel.cpp).
void runDebugChannel();
// The module file at path loaded, its script created and deleted (load_check.cpp).
void runLoad(const char* path);

}  // namespace vorn_win_test
