#include "cli/output_files.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace vorn_host {

namespace {

// The file a path writes to: made absolute, its folders resolved as far as
// they exist, and a link at its end followed, also one whose target does not
// exist yet (writing through it creates the target), to 40 links deep.
std::filesystem::path written_file(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return fs::path(path).lexically_normal();
    for (int links = 0; links <= 40; ++links) {
        fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
        if (ec) folder = p.parent_path();
        p = folder / p.filename();
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : folder / target;
    }
    return p.lexically_normal();
}

// Whether two paths name one file: the same file when both exist, else the
// same file written to (a dangling link names its target).
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) {
        const bool same = std::filesystem::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return written_file(a) == written_file(b);
}

}  // namespace

std::string output_clash(const options& o) {
    std::vector<std::pair<std::string, std::string>> outputs;
    if (!o.json.empty()) outputs.emplace_back("--json", o.json);
    if (!o.junit.empty()) outputs.emplace_back("--junit", o.junit);
    if (!o.save_failure.empty()) outputs.emplace_back("--save-failure", o.save_failure);
    // --json - is standard output: the same as another -, and no file.
    const auto same_output = [](const std::string& a, const std::string& b) {
        return a == "-" || b == "-" ? a == b : same_file(a, b);
    };
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t k = i + 1; k < outputs.size(); ++k) {
            if (same_output(outputs[i].second, outputs[k].second)) {
                return outputs[i].first + " " + outputs[i].second + " and " + outputs[k].first + " " + outputs[k].second +
                       " name the same file";
            }
        }
        if (i == 0 && o.json == "-") continue;
        for (const std::string& input : o.inputs) {
            if (input != "-" && same_file(outputs[i].second, input)) {
                return outputs[i].first + " " + outputs[i].second + " would overwrite the scenario " + input;
            }
        }
        if (same_file(outputs[i].second, o.module)) {
            return outputs[i].first + " " + outputs[i].second + " would overwrite the module " + o.module;
        }
    }
    return "";
}

}  // namespace vorn_host
