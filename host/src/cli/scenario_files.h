// The scenarios a command line names: files, and folders of *.scenario
// files; picked by --only; read, every error of each listed.
#pragma once

#include <string>
#include <vector>

#include "scenario/scenario.h"

namespace vorn_host {

// The folder of a file, "." for none.
std::string folder_of(const std::string& file);

// Scenario files from the arguments: a folder gives its *.scenario files in
// name order. False (with a message) when a folder holds none.
bool collect_scenarios(const std::vector<std::string>& inputs, std::vector<std::string>& files, std::string& error);

// Whether the file name of a scenario ("-" for standard input) matches one
// of the --only patterns (every file does when there are none).
bool matches_only(const std::vector<std::string>& patterns, const std::string& file);

// Reads every scenario before anything runs; false with every error of each
// (a module named where a scenario should be, too).
bool read_scenarios(const std::vector<std::string>& files, std::vector<scenario>& scenarios, std::vector<std::string>& errors);

}  // namespace vorn_host
