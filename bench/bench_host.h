// The hosts of the benchmarks.
//
// minimalHost() stands where the panel host stands, doing as little as a host
// can: it answers a command starting "SD" with a canned reply (a static text
// it owns, so the handing back with kind 5 frees nothing) and every other
// command with null, and ignores every release. Its class lives in
// bench_host.cpp, out of sight of the code that calls it, so every call to it
// is a real virtual call, from a loaded module and from a floor alike.
//
// ledger_host keeps every command text, for the check that a module and
// its floor send the same texts, and counts the hand-backs: a release is a
// hand-back only for a reply given out to a command whose reply comes back
// (vorn_reply_comes_back), once; any other is stray.
#pragma once

#include <string>
#include <vector>

#include "vorn_client_callback.h"

namespace vorn_bench {

// The reply the hosts give to SD: device 12 (token 0), then 0.
extern const char* const sdReply;

// The one minimal host of the process; never deleted.
vorn_client_callback* minimalHost();

class ledger_host : public vorn_client_callback {
  public:
    void* callback(void* data, int32_t kind) override;

    std::vector<std::string> sent;  // kind 0 texts, in order
    unsigned handedBack = 0;        // kind 5 calls with the SD reply
    unsigned strayReleases = 0;     // kind 5 calls with anything else, or once too often
    unsigned outstanding = 0;       // replies given out that are to come back
};

}  // namespace vorn_bench
