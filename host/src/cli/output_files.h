// The files a run writes (--json, --junit, --save-failure), checked before
// anything runs: two reports (or a report and the replay) in one file would
// overwrite each other, and none may overwrite a scenario or the module.
#pragma once

#include <string>

#include "cli/options.h"

namespace vorn_host {

// Empty, or the usage error naming the clash.
std::string output_clash(const options& o);

}  // namespace vorn_host
