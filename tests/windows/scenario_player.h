// The scenario player of the Windows test host: plays compiled scenarios
// (compile_scenarios.py) against a module loaded as a panel host loads it,
// with scenario_host as the host, and checks every expectation and every
// rule of the boundary, one printed check each.
#pragma once

namespace vorn_win_test {

// module: a file name beside the test host, or a path; steps: the compiled
// scenarios' file. Both borrowed for the call.
void playScenarios(const char* module, const char* steps);

}  // namespace vorn_win_test
