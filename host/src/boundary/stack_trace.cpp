/*
 * Turns captured frames into text. The wording rests on frame_text, which names a frame by
 * function and source line, or by module and offset when the function is empty; the other two
 * build on it.
 */
#include "boundary/stack_trace.h"

#include <cstdio>

namespace vorn_host {

std::string module_base_name(const std::string& module) {
    const size_t cut = module.find_last_of("/\\");
    return cut == std::string::npos ? module : module.substr(cut + 1);
}

std::string frame_text(const stack_frame& f) {
    if (f.function.empty()) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(f.offset));
        return (f.module.empty() ? std::string("?") : module_base_name(f.module)) + offset;
    }
    if (f.file.empty()) return f.function;
    return f.function + " (" + module_base_name(f.file) + (f.line > 0 ? ":" + std::to_string(f.line) : std::string()) + ")";
}

std::string stack_frame_line(const stack_frame& f) {
    if (f.function.empty()) return frame_text(f);
    stack_frame bare = f;
    // Without a function, frame_text takes its module and offset branch, which gives the part
    // after "in".
    bare.function.clear();
    return frame_text(f) + " in " + frame_text(bare);
}

std::string stack_line(const std::vector<stack_frame>& stack, size_t most) {
    std::string line;
    // The escapes are the UTF-8 bytes of the left arrow and, below, of the ellipsis that marks
    // frames left out.
    for (size_t i = 0; i < stack.size() && i < most; ++i) line += (i ? " \xE2\x86\x90 " : "") + frame_text(stack[i]);
    if (stack.size() > most) line += " \xE2\x86\x90 \xE2\x80\xA6";
    return line;
}

}  // namespace vorn_host
