/*
 * Builds one JSON object from the options, the module's facts and the choices already made for the
 * run. Null marks what was not read or does not apply, as distinct from an empty list or object.
 */
#include "cli/run_facts.h"

namespace vorn_host {

// The seed is a parameter because o.seed stays 0 when the user gave none.
json_report::json run_facts(const options& o, const module_facts& facts, const module_checks& checks, bool isolated,
                            const check_kind* promise, const std::vector<std::string>& files, uint64_t seed) {
    using json = json_report::json;
    json version = nullptr;
    if (facts.has_version) {
        version = json::object();
        // Should a key occur twice, the later value stays.
        for (const auto& f : facts.version) version[f.first] = f.second;
    }
    json random = nullptr;
    // The seed also as a text: a JSON number above 2^53 loses digits in
    // readers that hold numbers as doubles (JavaScript's).
    if (o.random) {
        // For example, 9007199254740993 (2^53 + 1) becomes 9007199254740992 in a double, while
        // seed_text keeps it exact.
        random = json{{"events", o.random_events}, {"seed", seed}, {"seed_text", std::to_string(seed)}, {"commands", o.commands}};
    }
    // Both arms of each choice are wrapped in json because a list and nullptr have no common type.
    return json{{"vorn_host", 1},
                {"module", o.module},
                {"format", facts.description},
                {"exports", checks.checked ? json(facts.exports) : json(nullptr)},
                {"extra_exports", checks.checked ? json(checks.extras) : json(nullptr)},
                {"imports", facts.format == module_facts::elf || facts.format == module_facts::pe ? json(facts.imports)
                                                                                                  : json(nullptr)},
                {"damage", facts.damage.empty() ? json(nullptr) : json(facts.damage)},
                {"version", version},
                {"isolation", isolated ? "child process" : "in process"},
                {"timeout", o.timeout},
                {"load_timeout", o.load_timeout},
                {"scenario_timeout", o.scenario_timeout},
                {"promise", promise ? json(promise->name) : json(nullptr)},
                {"scenarios", files},
                {"random", random}};
}

}  // namespace vorn_host
