// The debugger output channel: the one place diagnostic texts leave the
// component.
#include "vorn_debug_output.h"

#include <stdio.h>

#if defined(_WIN32)
extern "C" __declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);
#endif

namespace {
// Null selects the platform's default output in vorn_debug_write; a sink set here replaces that
// output rather than adding to it.
vorn_debug_sink currentSink = nullptr;
void* currentContext = nullptr;
}  // namespace

void vorn_debug_write(const char* text) {
    if (text == nullptr) return;
    if (currentSink != nullptr) {
        currentSink(text, currentContext);
        return;
    }
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    // Unlike puts, fputs appends no newline, so a line break appears only if the caller's text
    // carries one.
    fputs(text, stderr);
#endif
}

void vorn_debug_set_sink(vorn_debug_sink sink, void* context) {
    currentSink = sink;
    // Removing the sink also drops its context, so no pointer to the caller's object lingers.
    currentContext = sink != nullptr ? context : nullptr;
}
