/*
 * Prints what is known of a module for a person to read, from facts and check results gathered
 * beforehand; it opens no file itself. The description and any damage come first, then the imports
 * of an ELF or PE file, then the exports and the version facts through two helpers. Exports that
 * were not read are reported so, apart from a list that was read and is empty.
 */
#include "cli/module_info.h"

#include <algorithm>

#include "util/text_util.h"
#include "vorn_factory.h"

namespace vorn_host {

namespace {

void print_exports(std::ostream& out, const module_facts& facts, const module_checks& checks) {
    out << "  exports: ";
    for (size_t i = 0; i < facts.exports.size(); ++i) out << (i ? ", " : "") << visible(facts.exports[i]);
    out << (facts.exports.empty() ? "none\n" : "\n");
    out << "  factory " << VORN_FACTORY_NAME << (checks.factory_exported ? ": exported" : ": NOT exported") << "\n";
    if (!checks.extras.empty()) out << "  exports besides the factory: " << checks.extras.size() << "\n";
}

void print_version(std::ostream& out, const module_facts& facts) {
    if (!facts.has_version) {
        out << "  version facts: none (" << visible(facts.no_version) << ")\n";
        return;
    }
    out << "  version facts (" << visible(facts.version_source);
    for (const std::string& tag : facts.version_tags) out << ", " << visible(tag);
    out << "):\n";
    size_t width = 0;
    // Widths are measured on the visible() form because that is what gets printed. With the keys
    // "name" and "version" the width is 7, so "name" is followed by 7 - 4 + 2 = 5 spaces.
    for (const auto& f : facts.version) width = std::max(width, visible(f.first).size());
    for (const auto& f : facts.version) {
        const std::string key = visible(f.first);
        out << "    " << key << std::string(width - key.size() + 2, ' ') << visible(f.second) << "\n";
    }
    if (facts.version.empty()) out << "    (no key=value entries)\n";
}

}  // namespace

void print_info(std::ostream& out, const std::string& path, const module_facts& facts, const module_checks& checks) {
    out << "module " << visible(path) << ": " << visible(facts.description) << "\n";
    if (!facts.damage.empty()) out << "  damaged: " << visible(facts.damage) << "\n";
    if (facts.format == module_facts::elf || facts.format == module_facts::pe) {
        out << "  imports: ";
        for (size_t i = 0; i < facts.imports.size(); ++i) out << (i ? ", " : "") << visible(facts.imports[i]);
        if (facts.imports_more) out << " and " << facts.imports_more << " more";
        out << (facts.imports.empty() ? "none\n" : "\n");
    }
    // When neither was read, one line stands for both. When only the exports are unread, the
    // version facts still follow.
    if (!checks.checked && !facts.has_version) {
        out << "  exports and version facts: not read\n";
        return;
    }
    if (!checks.checked) {
        out << "  exports: not read\n";
    } else {
        print_exports(out, facts, checks);
    }
    print_version(out, facts);
}

}  // namespace vorn_host
