// The module checks made before any of a component's code runs: the module
// file is read (never loaded) by its format, ELF or PE, decided by its magic
// (module_file/elf_reader.h, module_file/pe_reader.h), and its exports are checked
// against the factory's bare name.
//
// The file is read by bounded ranges: only a regular file is read (a FIFO, a
// device or a folder is refused without waiting or reading), and no count or
// length in it makes the reader go past the file's end or past the caps of
// module_file/byte_source.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "module_file/module_facts.h"

namespace vorn_host {

// Reads the file at path.
module_facts inspect_module_file(const std::string& path);

// The module file opened once and read from that descriptor: what is
// loaded afterwards is this very file, whatever is renamed over its name
// meanwhile.
struct opened_module {
    module_facts facts;
    // POSIX: the open file (read-only, close-on-exec), the caller's to
    // close; -1 when it did not open as a regular file (and on Windows).
    int fd = -1;
};
opened_module open_module_file(const std::string& path);
// Reads a module image held in memory (what inspect_module_file does with
// the file's bytes).
module_facts inspect_module_image(const std::string& image);

// When the inspection refused the module (format refused), writes
// "vorn-host: cannot load module PATH: WHY" to err and returns true: the
// module must not be loaded.
bool report_refusal(const std::string& path, const module_facts& facts, std::ostream& err);

// The checks made before anything runs.
struct module_checks {
    bool checked = false;                 // the format was read
    bool factory_exported = false;        // the factory's bare name is an exported function
    std::vector<std::string> extras;      // exports besides the factory
    std::vector<std::string> lookalikes;  // exports that hold the factory's name (a decorated or mangled factory)
};
module_checks check_module(const module_facts& facts);

// What the checks find in the module at path, in the words vorn-host and
// vorn-host serve print (without their "vorn-host: "), so that every command
// holds a module to the same checks before it is loaded.
struct module_findings {
    enum stop_kind {
        none,        // nothing stops its loading
        refused,     // the file is no module that may be read (format refused)
        gnu_abi,     // a DLL built with the GNU ABI (MinGW g++), which no panel host calls
        no_factory,  // the factory's bare name is not exported
    };
    stop_kind stop = none;
    std::string why;                    // the stop's line; empty with none
    std::vector<std::string> warnings;  // damage; exports besides the factory; a C++ runtime it imports
};
module_findings find_module_faults(const std::string& path, const module_facts& facts, const module_checks& checks);

}  // namespace vorn_host
