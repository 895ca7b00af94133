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

module_facts inspect_module_file(const std::string& path) {
    file_source file;
    std::string why;
    switch (file.open(path, why)) {
    case file_source::opened: return inspect(file);
    case file_source::cannot_open: {
        module_facts facts;
        facts.format = module_facts::unreadable;
        facts.description = why;
        return facts;
    }
    case file_source::not_regular: break;
    }
    module_facts facts;
    facts.format = module_facts::refused;
    facts.description = why;
    return facts;
}

bool report_refusal(const std::string& path, const module_facts& facts, std::ostream& err) {
    if (facts.format != module_facts::refused) return false;
    err << "vorn-host: cannot load module " << path << ": " << facts.description << "\n";
    return true;
}

module_checks check_module(const module_facts& facts) {
    module_checks checks;
    if (facts.format != module_facts::elf && facts.format != module_facts::pe) return checks;
    if (!facts.exports_read) return checks;
    checks.checked = true;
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

}  // namespace vorn_host
