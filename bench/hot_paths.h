// The hot paths of a loaded component, each beside its floor.
#pragma once

namespace vorn_bench {

// Checks, once, that each loaded module and its floor send the same texts and
// give the same replies, and that the allocation counter sees the modules'
// allocations. Writes what differs to stderr; false when anything does.
bool checkHotPaths();

// Registers the hot-path benchmarks, "hot/<path>/component" and
// "hot/<path>/floor" for each path.
void registerHotPaths();

}  // namespace vorn_bench
