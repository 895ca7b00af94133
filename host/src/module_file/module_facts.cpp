/*
 * Scans the version pairs in order, so the first duplicate key wins.
 */
#include "module_file/module_facts.h"

namespace vorn_host {

std::string module_facts::fact(const std::string& key) const {
    for (const auto& entry : version) {
        if (entry.first == key) return entry.second;
    }
    // A missing key looks like an empty value.
    return std::string();
}

}  // namespace vorn_host
