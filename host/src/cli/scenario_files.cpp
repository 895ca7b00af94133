/*
 * Takes scenario arguments from the command line to parsed scenarios. collect_scenarios expands
 * folders into a flat list of paths, matches_only judges one path by its file name, and
 * read_scenarios parses a list and gathers the errors. The functions share no state: lists and
 * errors go into vectors the caller owns, which are appended to and not cleared.
 */
#include "cli/scenario_files.h"

#include <algorithm>
#include <filesystem>

#include "cli/this_system.h"
#include "util/file_read.h"
#include "util/name_glob.h"

namespace vorn_host {

using this_system::slashed;

std::string folder_of(const std::string& file) {
    std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : slashed(folder);
}

bool matches_only(const std::vector<std::string>& patterns, const std::string& file) {
    if (patterns.empty()) return true;
    const std::string name = file == "-" ? file : std::filesystem::path(file).filename().string();
    for (const std::string& p : patterns) {
        if (name_glob_match(p, name)) return true;
    }
    return false;
}

bool collect_scenarios(const std::vector<std::string>& inputs, std::vector<std::string>& files, std::string& error) {
    for (const std::string& input : inputs) {
        std::error_code ec;
        // With ec a path that does not exist gives false instead of throwing, so it is listed as a
        // file and left for read_scenarios to report.
        if (!std::filesystem::is_directory(input, ec)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(input, ec)) {
            if (entry.path().extension() == ".scenario" && entry.is_regular_file(ec)) {
                std::string name = entry.path().filename().string();
                const std::string folder = slashed(input);
                // Both "tests" and "tests/" give "tests/a.scenario". back() has a character to
                // look at, since an empty input is no directory.
                found.push_back(folder + (folder.back() == '/' ? "" : "/") + name);
            }
        }
        if (found.empty()) {
            error = "cannot read scenario " + input + ": a folder without *.scenario files";
            return false;
        }
        // Directory iteration has no set order. Sorting found and not files keeps the inputs in
        // the order they were given.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return true;
}

namespace {

// What a file that should be a scenario starts with when it is a module
// instead ("" when it is not one).
std::string module_magic(const std::string& path) {
    std::string head;
    if (path == "-" || !read_file_start(path, 4, head)) return std::string();  // never waits on a FIFO
    // The literal is split because E is a hex digit: unsplit, the escape would run on as \x7FE.
    if (head == "\x7F" "ELF") return "an ELF module";
    if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return "a PE module (a DLL)";
    return std::string();
}

}  // namespace

bool read_scenarios(const std::vector<std::string>& files, std::vector<scenario>& scenarios, std::vector<std::string>& errors) {
    for (const std::string& file : files) {
        const std::string magic = module_magic(file);
        if (!magic.empty()) {
            errors.push_back("cannot read scenario " + file + ": it is " + magic +
                             " (the module comes first: vorn-host [options] MODULE SCENARIO...)");
            continue;
        }
        scenario_parse read = read_scenario(file);
        if (!read.ok) {
            if (read.errors.empty()) read.errors.push_back(read.error);
            errors.insert(errors.end(), read.errors.begin(), read.errors.end());
            if (read.more_errors) errors.push_back(file + ": " + std::to_string(read.more_errors) + " more errors");
            continue;
        }
        scenarios.push_back(std::move(read.content));
    }
    // Scenarios that parsed stay in the vector even when this is false. An error already in the
    // vector at the call makes it false too.
    return errors.empty();
}

}  // namespace vorn_host
