/*
 * Turns a 32-bit Windows status code into readable text through one fixed table. The lookup scans
 * the table and hands out a pointer into it; the describing function builds on that lookup and
 * falls back to the bare number when the scan finds nothing. The severity test looks at the number
 * alone, so a code can be an error without having a name, or have a name without being an error.
 */
#include "platform/win32/nt_status.h"

#include <cstdio>

namespace vorn_host {
namespace {

// The scan does not depend on the order. The first five entries lie below error severity, so
// is_error_status rejects them although they have names.
const nt_status_name names[] = {
    {0x40010005u, "DBG_CONTROL_C", "Ctrl+C"},
    {0x40010006u, "DBG_PRINTEXCEPTION_C", "debugger output text"},
    {0x80000002u, "STATUS_DATATYPE_MISALIGNMENT", "misaligned data"},
    {0x80000003u, "STATUS_BREAKPOINT", "breakpoint"},
    {0x80000004u, "STATUS_SINGLE_STEP", "single step"},
    {0xC0000005u, "STATUS_ACCESS_VIOLATION", "access violation"},
    {0xC0000006u, "STATUS_IN_PAGE_ERROR", "in-page error"},
    {0xC0000008u, "STATUS_INVALID_HANDLE", "invalid handle"},
    {0xC0000017u, "STATUS_NO_MEMORY", "out of memory"},
    {0xC000001Du, "STATUS_ILLEGAL_INSTRUCTION", "illegal instruction"},
    {0xC0000025u, "STATUS_NONCONTINUABLE_EXCEPTION", "non-continuable exception"},
    {0xC0000026u, "STATUS_INVALID_DISPOSITION", "invalid exception disposition"},
    {0xC000008Cu, "STATUS_ARRAY_BOUNDS_EXCEEDED", "array bounds exceeded"},
    {0xC000008Du, "STATUS_FLOAT_DENORMAL_OPERAND", "floating-point denormal operand"},
    {0xC000008Eu, "STATUS_FLOAT_DIVIDE_BY_ZERO", "floating-point division by zero"},
    {0xC000008Fu, "STATUS_FLOAT_INEXACT_RESULT", "floating-point inexact result"},
    {0xC0000090u, "STATUS_FLOAT_INVALID_OPERATION", "floating-point invalid operation"},
    {0xC0000091u, "STATUS_FLOAT_OVERFLOW", "floating-point overflow"},
    {0xC0000092u, "STATUS_FLOAT_STACK_CHECK", "floating-point stack check"},
    {0xC0000093u, "STATUS_FLOAT_UNDERFLOW", "floating-point underflow"},
    {0xC0000094u, "STATUS_INTEGER_DIVIDE_BY_ZERO", "integer division by zero"},
    {0xC0000095u, "STATUS_INTEGER_OVERFLOW", "integer overflow"},
    {0xC0000096u, "STATUS_PRIVILEGED_INSTRUCTION", "privileged instruction"},
    {0xC00000FDu, "STATUS_STACK_OVERFLOW", "stack overflow"},
    {0xC0000135u, "STATUS_DLL_NOT_FOUND", "a DLL was not found"},
    {0xC0000139u, "STATUS_ENTRYPOINT_NOT_FOUND", "an imported function was not found"},
    {0xC000013Au, "STATUS_CONTROL_C_EXIT", "ended by Ctrl+C"},
    {0xC0000142u, "STATUS_DLL_INIT_FAILED", "a DLL's initialisation failed"},
    {0xC0000374u, "STATUS_HEAP_CORRUPTION", "heap corruption"},
    {0xC0000409u, "STATUS_STACK_BUFFER_OVERRUN", "stack buffer overrun (fail fast)"},
    {0xC0000420u, "STATUS_ASSERTION_FAILURE", "assertion failure"},
    {0xE06D7363u, "MSVC_CXX_EXCEPTION", "uncaught C++ exception (MSVC)"},
};

}  // namespace

const nt_status_name* find_nt_status(uint32_t code) {
    for (const nt_status_name& n : names) {
        // n is a reference, so this is the address of the table's own entry; a copy in the loop
        // would leave the caller a dangling pointer.
        if (n.code == code) return &n;
    }
    return nullptr;
}

// Both top bits must be set: 0xC0000005 and 0xE06D7363 pass, 0x80000003 gives 0x80000000 and
// fails.
bool is_error_status(uint32_t code) { return (code & 0xC0000000u) == 0xC0000000u; }

std::string describe_nt_status(uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    const nt_status_name* n = find_nt_status(code);
    if (n == nullptr) return std::string("exception ") + hex;
    return std::string(n->symbol) + " (" + hex + ", " + n->meaning + ")";
}

}  // namespace vorn_host
