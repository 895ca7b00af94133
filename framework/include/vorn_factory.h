// The factory every component module exports: the one symbol a host resolves.
//
//   vorn_client_callback* load_vorn_client_script(vorn_client_callback* host,
//                                                 const char* path);
//
// host: the host's callback object, borrowed by the script for its whole life
// (may be null). path: the directory of the panel files, NUL-terminated, copied
// by the script (null reads as empty). Returns the new script, owned by the
// host until it deletes it through the virtual destructor, or null when the
// script could not be created.
//
// The symbol is the bare name with C linkage; on 32-bit Windows it uses the
// caller-cleans convention (__cdecl) and is exported undecorated.
#pragma once

#include "vorn_client_callback.h"

#if defined(_WIN32)
#define VORN_CDECL __cdecl
#define VORN_COMPONENT_EXPORT __declspec(dllexport)
#else
#define VORN_CDECL
#define VORN_COMPONENT_EXPORT __attribute__((visibility("default")))
#endif

// The factory's name, as a host resolves it.
#define VORN_FACTORY_NAME "load_vorn_client_script"

typedef vorn_client_callback*(VORN_CDECL* vorn_factory_fn)(vorn_client_callback* host,
                                                            const char* path);

// A component defines it once:
//   VORN_DEFINE_FACTORY(host, path) { return new my_script(host, path); }
#define VORN_DEFINE_FACTORY(host, path)                                              \
    extern "C" VORN_COMPONENT_EXPORT vorn_client_callback* VORN_CDECL                \
    load_vorn_client_script(vorn_client_callback* host, const char* path)
