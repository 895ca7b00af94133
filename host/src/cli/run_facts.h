// The JSON report's first object: what the run is (the module's facts, the
// isolation, the limits, the promise, the scenarios and the random run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checks/module_check.h"
#include "cli/options.h"
#include "reports/json_report.h"
#include "session/check.h"

namespace vorn_host {

json_report::json run_facts(const options& o, const module_facts& facts, const module_checks& checks, bool isolated,
                            const check_kind* promise, const std::vector<std::string>& files, uint64_t seed);

}  // namespace vorn_host
