/*
 * Turns a module file, or an image in memory, into module_facts and judges those facts without
 * loading the module. Both ways in meet at inspect, which picks the reader. check_module then
 * sorts the exports, and find_module_faults joins facts and checks into at most one stop with its
 * line, plus warnings. It does not recompute the checks, so they must come from the same facts. No
 * state is kept between calls.
 */
#include "checks/module_check.h"

#include "boundary/loader.h"
#include "module_file/byte_source.h"
#include "module_file/elf_reader.h"
#include "module_file/pe_reader.h"


namespace vorn_host {

namespace {

module_facts inspect(const byte_source& file) {
    module_facts facts;
    // By the magic alone: a file that begins with MZ is a Windows module
    // however damaged the reader finds it (facts.damage says how), and is
    // played as one.
    if (looks_like_pe(file)) read_pe(file, facts);
    else read_elf(file, facts);  // says "not an ELF file" for anything else
    return facts;
}

}  // namespace

module_facts inspect_module_image(const std::string& image) { return inspect(memory_source(image)); }

namespace {

// The facts of the file at path, opened in file.
module_facts inspect_path(const std::string& path, file_source& file) {
    module_facts facts;
    std::string why;
    // The two failures differ only in format, and that decides what follows: refused becomes a
    // stop in find_module_faults, while unreadable leaves the checks unmade and is not a stop by
    // itself.
    switch (file.open(path, why)) {
    case file_source::opened: return inspect(file);
    case file_source::cannot_open:
        facts.format = module_facts::unreadable;
        facts.description = why;
        return facts;
    case file_source::not_regular: break;
    }
    facts.format = module_facts::refused;
    facts.description = why;
    return facts;
}

}  // namespace

opened_module open_module_file(const std::string& path) {
    opened_module opened;
    file_source file;
    opened.facts = inspect_path(path, file);
    // Damage alone does not hold the descriptor back. Once taken, it is the caller's to close; for
    // the two formats excluded here fd keeps its -1.
    if (opened.facts.format != module_facts::refused && opened.facts.format != module_facts::unreadable) {
        opened.fd = file.take_descriptor();
    }
    return opened;
}

module_facts inspect_module_file(const std::string& path) {
    file_source file;
    return inspect_path(path, file);
}

bool report_refusal(const std::string& path, const module_facts& facts, std::ostream& err) {
    if (facts.format != module_facts::refused) return false;
    err << "vorn-host: cannot load module " << path << ": " << facts.description << "\n";
    return true;
}

module_checks check_module(const module_facts& facts) {
    module_checks checks;
    if (facts.format != module_facts::elf && facts.format != module_facts::pe) return checks;
    // Without a list that was really read, checked stays false, so find_module_faults does not
    // mistake an empty list for a missing factory.
    if (!facts.exports_read) return checks;
    checks.checked = true;
    // Were the factory's name make, the exports make, _make@8 and other would set
    // factory_exported, put _make@8 and other in extras, and _make@8 alone in lookalikes.
    for (const std::string& name : facts.exports) {
        if (name == VORN_FACTORY_NAME) {
            checks.factory_exported = true;
            continue;
        }
        checks.extras.push_back(name);
        if (name.find(VORN_FACTORY_NAME) != std::string::npos) checks.lookalikes.push_back(name);
    }
    return checks;
}

module_findings find_module_faults(const std::string& path, const module_facts& facts, const module_checks& checks) {
    module_findings found;
    if (facts.format == module_facts::refused) {
        found.stop = module_findings::refused;
        found.why = "cannot load module " + path + ": " + facts.description;
        return found;
    }
    // Returns before any warning is gathered, so this stop comes out alone.
    if (!facts.gnu_abi.empty()) {
        found.stop = module_findings::gnu_abi;
        found.why = "cannot load module " + path + ": built with the GNU ABI (MinGW g++: " + facts.gnu_abi +
                    "); a panel host is built with Visual Studio and calls its component by the MSVC ABI";
        return found;
    }
    if (!facts.damage.empty()) found.warnings.push_back("module " + path + " is damaged: " + facts.damage);
    // No return here: a missing factory sets the stop, yet the warnings below are still added for
    // the caller to print or drop.
    if (checks.checked && !checks.factory_exported) {
        found.stop = module_findings::no_factory;
        found.why = "module " + path + " does not export " + VORN_FACTORY_NAME;
        if (!checks.lookalikes.empty()) {
            found.why += " under its bare name (it exports " + checks.lookalikes.front() +
                         ": a decorated or C++ name; declare the factory with VORN_DEFINE_FACTORY)";
        }
    }
    if (checks.checked && !checks.extras.empty()) {
        std::string text = "module " + path + " exports more than " + VORN_FACTORY_NAME + ":";
        // The first name follows the colon after a space and later ones after a comma, as in
        // "NAME: a, b".
        for (size_t i = 0; i < checks.extras.size(); ++i) text += (i ? ", " : " ") + checks.extras[i];
        found.warnings.push_back(text);
    }
    if (!facts.cxx_runtime.empty()) {
        std::string text = "module " + path + " needs the C++ runtime, which a panel host does not provide (it imports";
        for (size_t i = 0; i < facts.cxx_runtime.size(); ++i) text += (i ? ", " : " ") + facts.cxx_runtime[i];
        found.warnings.push_back(text + ")");
    }
    return found;
}

}  // namespace vorn_host
