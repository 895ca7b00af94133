// The outcome of reading one module format: read, damaged (the file
// contradicts itself or its own size) or refused (it asks for more than any
// module file holds).
#pragma once

#include <string>

#include "module_file/module_facts.h"

namespace vorn_host {

struct read_outcome {
    enum kind { ok, damaged, refused } result = ok;
    std::string why;

    static read_outcome good() { return read_outcome(); }
    static read_outcome damage(const std::string& why) { return read_outcome{damaged, why}; }
    static read_outcome refuse(const std::string& why) { return read_outcome{refused, why}; }
    bool fine() const { return result == ok; }
};

// Records a failed outcome in facts: format other (damaged) or refused, the
// reason as the description, nothing read kept.
inline void record_failure(const read_outcome& outcome, module_facts& facts) {
    facts.format = outcome.result == read_outcome::refused ? module_facts::refused : module_facts::other;
    facts.description = outcome.why;
    facts.damage.clear();
    facts.exports_read = false;
    facts.exports.clear();
    facts.imports.clear();
    facts.imports_more = 0;
    facts.cxx_runtime.clear();
    facts.gnu_abi.clear();
    facts.has_version = false;
    facts.version_tags.clear();
    facts.version.clear();
}

}  // namespace vorn_host
