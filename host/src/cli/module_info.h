// --info: what the module file says of itself, read without loading it.
#pragma once

#include <ostream>
#include <string>

#include "checks/module_check.h"

namespace vorn_host {

// Every text from the module file is printed through visible(): an export's
// name, an imported library's, a version fact's key and value are the
// module's own bytes.
void print_info(std::ostream& out, const std::string& path, const module_facts& facts, const module_checks& checks);

}  // namespace vorn_host
