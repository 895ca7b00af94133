// Reads the exports and version facts of a PE module (a Windows DLL; PE32 and
// PE32+), without any Windows interface, so it reads the same on every
// platform.
//
// The exports are the names of the export table, in its (sorted) name order,
// as written (a decorated name such as "_f@8" stays decorated), then each
// exported address that has no name as "ordinal N". The version facts are the
// strings of the version resource's StringFileInfo (CompanyName,
// FileDescription, FileVersion, InternalName, OriginalFilename,
// ProductVersion, ...), in order, from every string table; each table's
// language and code page (its key, "080904b0") is a tag,
// "language/code page 0809/04b0".
//
// Every field is checked against the file: an address must lie in a section's
// bytes in the file, a count must fit the table it counts, a block its parent;
// the resource tree is walked exactly three levels deep (type, name,
// language), so a tree that points back at itself ends the walk.
#pragma once

#include "module_file/byte_source.h"
#include "module_file/module_facts.h"

namespace vorn_host {

// True when the file begins with the MZ magic of a DOS or PE file.
bool looks_like_pe(const byte_source& file);
// Reads a PE file into facts: format pe when read, other (with the reason as
// description) when damaged or not a PE file, refused when it asks for more
// than read_limits allow.
void read_pe(const byte_source& file, module_facts& facts);

}  // namespace vorn_host
