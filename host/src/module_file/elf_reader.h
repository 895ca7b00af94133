// Reads the exports and version facts of an ELF module (32 and 64 bit, in
// this machine's byte order, as the hosts are).
//
// The exports are the symbols of the dynamic symbol table (.dynsym) that the
// module defines and others can bind to: functions and objects of global or
// weak binding and default or protected visibility (linker markers without a
// type, absolute version names and undefined imports are not exports). The
// version facts are the section ".vorn_version": NUL-separated entries, a tag
// ("VORN_VERSION") then key=value texts.
#pragma once

#include "module_file/byte_source.h"
#include "module_file/module_facts.h"

namespace vorn_host {

// True when the file begins with the ELF magic.
bool looks_like_elf(const byte_source& file);
// Reads an ELF file into facts: format elf when read, other (with the reason
// as description) when damaged or of a kind not read here, refused when it
// asks for more than read_limits allow.
void read_elf(const byte_source& file, module_facts& facts);

}  // namespace vorn_host
