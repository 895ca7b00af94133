// What a module file says about itself, read from the file without loading
// it (so nothing of the component runs): its format, its exports, the
// libraries it imports and its version facts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn_host {

struct module_facts {
    enum format_kind {
        unreadable,  // the file cannot be opened
        refused,     // not a regular file, or it asks for more than a module file can hold
        other,       // neither ELF nor PE, a damaged ELF file, or a kind of ELF file not read here
        elf,         // read: exports and version facts below
        pe,          // the MZ magic: a Windows module, read as far as it could be (damage says what could not)
    } format = unreadable;
    // "ELF 64-bit x86-64 shared object", "PE32 (i386) DLL", "an MZ file"
    // (a PE file damaged before its kind is known), or why it was not read
    // (for refused: why it was refused).
    std::string description;
    // PE: what the reader found damaged ("a PE file with a damaged resource
    // tree"), empty when nothing; what the damage hides is not read (no
    // exports when the export table is damaged) and the rest is.
    std::string damage;
    bool exports_read = false;         // the exports below are the module's (its export table was read whole)
    std::vector<std::string> exports;  // ELF: in symbol table order; PE: in name table order, then unnamed ordinals
    // The libraries it imports, in the file's order (PE: the import table's
    // DLL names; ELF: DT_NEEDED), at most read_limits::imports of them, each
    // cut to read_limits::import_name_bytes; imports_more counts the rest.
    std::vector<std::string> imports;
    size_t imports_more = 0;
    bool has_version = false;          // the module carries version facts
    std::string version_source;        // where they are read from: ".vorn_version" or "version resource"
    std::string no_version;            // what is missing when it has none: "no .vorn_version section"
    std::vector<std::string> version_tags;                      // ELF: entries without "="; PE: each string table's language/code page
    std::vector<std::pair<std::string, std::string>> version;  // key=value facts, in order
    // The first few things the module imports from the C++ runtime, which a
    // panel host does not provide. ELF: names (std::, operator new and
    // delete, the C++ ABI). PE: the runtime's DLLs ("msvcp140.dll",
    // "vcruntime140.dll") and the C++ names it takes from the C runtime
    // ("??2@YAPAXI@Z from msvcrt.dll": operator new).
    std::vector<std::string> cxx_runtime;
    // PE: why the module looks built with the GNU ABI (MinGW's g++), which a
    // panel host built with Visual Studio cannot call ("it imports
    // libstdc++-6.dll"); empty when nothing shows it.
    std::string gnu_abi;

    // The value of a version fact, or empty.
    std::string fact(const std::string& key) const;
};

}  // namespace vorn_host
