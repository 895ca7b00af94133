// The one place that calls into a module's code: its factory, its script's
// callback and its destructor, and the one place that makes the host object
// a module calls back into. Everything else reaches the module through
// these, so that another calling convention (a vtable of another compiler's
// layout) replaces the file behind them only: module_calls.cpp for a module
// built with the same C++ ABI as the host side, module_calls_msvc.cpp for an
// MSVC-ABI module reached from a MinGW-built relay (boundary/msvc_abi.h).
#pragma once

#include <cstdint>

#include "vorn_factory.h"

namespace vorn_host {

// What a call of the module into its host object goes to: context as given
// to make_host_object, data and kind as the module passed them. Returns what
// the module gets. Must not throw.
typedef void* (*host_handler)(void* context, void* data, int32_t kind) noexcept;

// A host object in the module's layout whose callback goes to
// handler(context, ...). context: borrowed, must outlive the object. Returns
// an object owned by the caller until free_host_object.
vorn_client_callback* make_host_object(host_handler handler, void* context);
// host: from make_host_object, freed here.
void free_host_object(vorn_client_callback* host);

// host: borrowed by the script for its life; path: borrowed for the call.
// Returns the script, owned by the caller until delete_script, or null.
vorn_client_callback* call_factory(vorn_factory_fn factory, vorn_client_callback* host, const char* path);
// data: owned by the caller for the call. Returns what the script returned
// (owned by the script until it is handed back with kind 5), unread.
void* call_script(vorn_client_callback* script, void* data, int32_t kind);
// script: owned by the caller, freed by its own destructor here.
void delete_script(vorn_client_callback* script);

}  // namespace vorn_host
