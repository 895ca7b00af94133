/*
 * Decides in two steps whether a module can be played, both working on one module_preflight.
 * inspect_for_play reads and checks the file and fills access; load_for_play then tries the
 * loading through that access, here or in a child. The second step does not look at a stop left by
 * the first, so callers test pre.stop in between.
 */
#include "checks/preflight.h"

namespace vorn_host {

module_preflight inspect_for_play(const preflight_request& request) {
    module_preflight pre;
    pre.facts = inspect_module_file(request.module);
    pre.checks = check_module(pre.facts);
    const module_findings found = find_module_faults(request.module, pre.facts, pre.checks);
    switch (found.stop) {
    case module_findings::none: break;
    case module_findings::refused: pre.stop.kind = preflight_stop::refused; break;
    case module_findings::gnu_abi: pre.stop.kind = preflight_stop::gnu_abi; break;
    case module_findings::no_factory: pre.stop.kind = preflight_stop::no_factory; break;
    }
    pre.stop.why = found.why;
    pre.warnings = found.warnings;
    // With "none" neither branch runs and promise stays null, which means no check besides the
    // ledger.
    if (request.promise == "auto") pre.promise = check_for_module(pre.facts.fact("InternalName"));
    else if (request.promise != "none") pre.promise = find_check(request.promise);
    pre.access.module = request.module;
    pre.access.isolated = request.isolated;
    pre.access.timeout = request.timeout;
    pre.access.load_timeout = request.load_timeout;
    pre.access.windows_module = pre.facts.format == module_facts::pe;
    return pre;
}

namespace {

// Returns false so that load_for_play can fail in one statement. It leaves stop.outcome alone,
// which lets a caller set that beforehand.
bool stopped(module_preflight& pre, preflight_stop::kind_t kind, const std::string& why) {
    pre.stop.kind = kind;
    pre.stop.loading = true;
    pre.stop.why = why;
    return false;
}

// Meant for a failed load only: each status other than no_factory becomes cannot_load.
preflight_stop::kind_t stop_of(int load_status) {
    return load_status == module::no_factory ? preflight_stop::no_factory : preflight_stop::cannot_load;
}

}  // namespace

bool load_for_play(module_preflight& pre, const std::string& in_process_advice) {
    module_access& access = pre.access;
    if (!access.isolated) {
        if (access.windows_module && !module::takes_windows_modules()) {
            return stopped(pre, preflight_stop::cannot_load,
                           "cannot load module " + access.module +
                               " in this process: a Windows DLL plays in a child process under wine" + in_process_advice);
        }
        // Kept in pre rather than in a local because access.factory below comes from this module,
        // which has to stay loaded while runs use it.
        pre.loaded = std::make_shared<module>();
        if (pre.loaded->load(access.module) != module::loaded) {
            return stopped(pre, stop_of(pre.loaded->state()), pre.loaded->error());
        }
        access.factory = pre.loaded->factory();
        return true;
    }
    const load_check probe = check_loading(access);
    // The loader's own answer is tested first; the failure after it covers a child that ended or
    // hung instead.
    if (probe.load_status != 0) return stopped(pre, stop_of(probe.load_status), probe.error);
    if (probe.failure.failed) {
        pre.stop.outcome = outcome_of(probe.failure);
        return stopped(pre, preflight_stop::load_failed,
                       "loading module " + access.module + " " + verdict_name(pre.stop.outcome) + ": " + probe.failure.error);
    }
    return true;
}

}  // namespace vorn_host
