// Names of the NTSTATUS codes a Windows process ends with when an exception
// ends it (the exception code becomes its exit code), for crash verdicts.
#pragma once

#include <stdint.h>

#include <string>

namespace vorn_host {

struct nt_status_name {
    uint32_t code;
    const char* symbol;   // "STATUS_ACCESS_VIOLATION"
    const char* meaning;  // "access violation"
};

// The entry for code (a static table entry, valid for the whole run), or
// null when it is not one of the usual codes.
const nt_status_name* find_nt_status(uint32_t code);

// Whether an exit code is an error status (severity bits 11: 0xC0000000 and
// up), which no ordinary exit(n) of a program gives.
bool is_error_status(uint32_t code);

// "STATUS_ACCESS_VIOLATION (0xC0000005, access violation)", or
// "exception 0xE0434352" for a code without a name here.
std::string describe_nt_status(uint32_t code);

}  // namespace vorn_host
