// The one place that calls into a module's code: its factory, its script's
// callback and its destructor. Everything else reaches the module through
// these, so that another calling convention (a vtable of another compiler's
// layout) replaces this file only.
#pragma once

#include <cstdint>

#include "vorn_factory.h"

namespace vorn_host {

// host: borrowed by the script for its life; path: borrowed for the call.
// Returns the script, owned by the caller until delete_script, or null.
vorn_client_callback* call_factory(vorn_factory_fn factory, vorn_client_callback* host, const char* path);
// data: owned by the caller for the call. Returns what the script returned
// (owned by the script until it is handed back with kind 5), unread.
void* call_script(vorn_client_callback* script, void* data, int32_t kind);
// script: owned by the caller, freed by its own destructor here.
void delete_script(vorn_client_callback* script);

}  // namespace vorn_host
