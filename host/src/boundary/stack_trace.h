// A component's stack where it crashed or hung, as the relay child captured
// it (a module and an offset in it for each frame, the innermost first) and
// as the host named it afterwards (the function and source line, where the
// module has debug information).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_host {

struct stack_frame {
    std::string module;    // the module's file, as the child named it
    uint64_t offset = 0;   // the address within the module (an ELF virtual address, or a PE RVA)
    std::string function;  // empty: not known
    std::string file;      // the source file's name, empty: not known
    int line = 0;          // 0: not known
};

// Bounds of a captured stack: frames kept, and a module name's length.
constexpr size_t stack_frame_limit = 64;
constexpr size_t stack_module_name_limit = 4096;

// The module's name without its folders ("planted.so"), for either kind of
// path (a Windows module is named "Z:\...\planted.dll" under wine).
std::string module_base_name(const std::string& module);

// "crash_now (planted.cpp:31)", "crash_now", or "planted.so+0x1139".
std::string frame_text(const stack_frame& f);

// A frame on a line of its own: "crash_now (planted.cpp:31) in planted.so+0x1139",
// or "libc.so.6+0x9a8b0" where the function is not known.
std::string stack_frame_line(const stack_frame& f);

// The frames in one line, the innermost first, at most `most` of them:
// "crash_now (planted.cpp:31) ← on_note (planted.cpp:55) ← …".
std::string stack_line(const std::vector<stack_frame>& stack, size_t most = 4);

}  // namespace vorn_host
