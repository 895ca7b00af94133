// What a module file says about itself, read from the file without loading
// it (so nothing of the component runs): its format, its exports and its
// version facts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn_host {

struct module_facts {
    enum format_kind {
        unreadable,  // the file cannot be opened
        refused,     // not a regular file, or it asks for more than a module file can hold
        other,       // neither ELF nor PE, damaged, or a kind of either not read here
        elf,         // read: exports and version facts below
        pe,          // read: exports and version facts below
    } format = unreadable;
    // "ELF 64-bit x86-64 shared object", "PE32 (i386) DLL", or why it was
    // not read (for refused: why it was refused).
    std::string description;
    std::vector<std::string> exports;  // ELF: in symbol table order; PE: in name table order, then unnamed ordinals
    bool has_version = false;          // the module carries version facts
    std::string version_source;        // where they are read from: ".vorn_version" or "version resource"
    std::string no_version;            // what is missing when it has none: "no .vorn_version section"
    std::vector<std::string> version_tags;                      // ELF: entries without "="; PE: each string table's language/code page
    std::vector<std::pair<std::string, std::string>> version;  // key=value facts, in order
    // ELF: the first few names the module imports from the C++ runtime
    // (std::, operator new and delete, the C++ ABI), which a panel host
    // does not provide.
    std::vector<std::string> cxx_runtime;

    // The value of a version fact, or empty.
    std::string fact(const std::string& key) const;
};

}  // namespace vorn_host
