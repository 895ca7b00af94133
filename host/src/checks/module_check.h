// What a module file says about itself, read from the file without loading it
// (so nothing of the component runs): its exports and its version facts.
//
// ELF, 32 and 64 bit, little-endian (as the hosts are): the exports are the
// symbols of the dynamic symbol table (.dynsym) that the module defines and
// others can bind to, functions and objects of global or weak binding and
// default or protected visibility (linker markers without a type, absolute
// version names and undefined imports are not exports). The version facts are
// the section ".vorn_version": NUL-separated entries, a tag ("VORN_VERSION")
// then key=value texts.
//
// Other formats (a Windows DLL) are not read here: the facts say so and the
// checks are skipped.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn_host {

struct module_facts {
    enum format_kind {
        unreadable,  // the file cannot be read
        other,       // not an ELF file (or a kind of ELF not read here)
        elf,         // read: exports and version facts below
    } format = unreadable;
    std::string description;  // "ELF 64-bit x86-64 shared object", or why it was not read
    std::vector<std::string> exports;  // in symbol table order
    bool has_version = false;          // the section ".vorn_version" exists
    std::vector<std::string> version_tags;                      // entries without "="
    std::vector<std::pair<std::string, std::string>> version;  // key=value entries, in order

    // The value of a version fact, or empty.
    std::string fact(const std::string& key) const;
};

// Reads the file at path.
module_facts inspect_module_file(const std::string& path);
// Reads a module image held in memory (what inspect_module_file does after
// reading the file).
module_facts inspect_module_image(const std::string& image);

// The checks made before anything runs.
struct module_checks {
    bool checked = false;                 // the format was read
    bool factory_exported = false;        // the factory's bare name is an exported function
    std::vector<std::string> extras;      // exports besides the factory
    std::vector<std::string> lookalikes;  // exports that hold the factory's name (a decorated or mangled factory)
};
module_checks check_module(const module_facts& facts);

}  // namespace vorn_host
