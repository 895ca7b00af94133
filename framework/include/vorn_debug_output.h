// The debugger output channel: diagnostic texts of the framework.
//
// On Windows each text goes to OutputDebugStringA, elsewhere to standard
// error, exactly as written (no line end is added). A test or a tool may put
// its own sink in place.
#pragma once

// text: NUL-terminated, owned by the caller.
void vorn_debug_write(const char* text);

// sink(text, context) receives every text instead of the default channel;
// null puts the default channel back. text is owned by the caller of the sink
// and valid during the call only.
typedef void (*vorn_debug_sink)(const char* text, void* context);
void vorn_debug_set_sink(vorn_debug_sink sink, void* context);
