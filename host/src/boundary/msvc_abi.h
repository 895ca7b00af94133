// The boundary object as a Visual Studio build lays it out, for a host side
// built with another compiler (MinGW-w64 g++) on 32-bit Windows.
//
// A component module is built with the MSVC C++ ABI: its script object and
// the host object it is handed are `vorn_client_callback`s whose first word
// points at a table of two member functions, both `thiscall` (the object in
// ECX, the arguments on the stack, popped by the callee):
//
//   slot 0  the scalar deleting destructor: void* (unsigned flags); destroys
//           the object and, when bit 0 of flags is set, frees its memory with
//           the class's operator delete; returns the object's address.
//   slot 1  void* callback(void* data, int32_t kind).
//
// g++ lays out the same class differently: a virtual destructor takes two
// slots (complete and deleting), so callback would be slot 2 and a g++ call
// of `delete script` would land on MSVC's callback. The host side therefore
// never calls a module's object through a C++ class of its own: it calls
// through `msvc_vtable` below, and hands the module a `msvc_host_object`,
// which has the same layout and forwards callback to a plain function.
//
// 32-bit Windows only (x86 `thiscall`); other targets never include this.
#pragma once

#if !defined(_WIN32) || !defined(__i386__)
#error "msvc_abi.h: the MSVC layout is described for 32-bit Windows (x86) only"
#endif

#include <stdint.h>

#if defined(__GNUC__)
#define VORN_THISCALL __attribute__((thiscall))
#else
#define VORN_THISCALL __thiscall
#endif

// g++ -Wpedantic remarks that thiscall is meant for member functions. Here it
// is given on purpose to plain functions and function pointers whose first
// parameter is the object, and g++ applies it there as well (the object in
// ECX, `ret 4*n`), which the bridge test checks against clang-cl's code.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif

namespace vorn_host {

struct msvc_object;

// The vtable of vorn_client_callback in the MSVC ABI, slot by slot.
struct msvc_vtable {
    // self: the object; flags: msvc_free_memory or 0. Returns self.
    void*(VORN_THISCALL* destroy)(msvc_object* self, unsigned flags);
    // data: as the kind says (vorn_client_callback.h), owned by the caller for
    // the call. Returns null or a buffer owned by self until handed back with
    // kind 5.
    void*(VORN_THISCALL* callback)(msvc_object* self, void* data, int32_t kind);
};
static_assert(sizeof(msvc_vtable) == 8, "two 32-bit slots");

// Any boundary object: its first word points at its vtable.
struct msvc_object {
    const msvc_vtable* vtable;
};

// Flags of the scalar deleting destructor: bit 0 frees the memory.
constexpr unsigned msvc_free_memory = 1;

// The factory a module exports (VORN_FACTORY_NAME, __cdecl, undecorated).
// host: borrowed by the script for its whole life (may be null). path:
// copied. Returns the script, owned by the caller until msvc_delete.
typedef msvc_object*(__cdecl* msvc_factory_fn)(msvc_object* host, const char* path);

// script->callback(data, kind) through slot 1. script: borrowed.
inline void* msvc_call(msvc_object* script, void* data, int32_t kind) {
    return script->vtable->callback(script, data, kind);
}

// `delete script`: slot 0 with msvc_free_memory. script is gone afterwards
// (the module frees it with its own allocator).
inline void msvc_delete(msvc_object* script) {
    script->vtable->destroy(script, msvc_free_memory);
}

// The host's object as a module sees it. The module calls its slot 1 for
// every host command (kind 0) and hand-back (kind 5); that call goes to
// handler(context, data, kind), whose result the module gets. The host owns
// the object (it may live on the stack or inside another object) for as long
// as any script made with it lives.
//
// handler must not throw: no C++ exception may unwind through the module's
// frames (noexcept makes a throw end the program at the boundary instead).
typedef void* (*msvc_host_handler)(void* context, void* data, int32_t kind) noexcept;

struct msvc_host_object {
    msvc_object base;  // first: the module reaches the table through it
    msvc_host_handler handler;
    void* context;
    // Calls of slot 0 by a module (a module that deletes the host's object):
    // counted, nothing destroyed or freed.
    uint32_t destroy_calls;
};

namespace detail {
inline msvc_host_object* host_of(msvc_object* self) {
    // base is the first member of a standard-layout struct: the addresses agree.
    return reinterpret_cast<msvc_host_object*>(self);
}
inline void* VORN_THISCALL host_destroy(msvc_object* self, unsigned /*flags*/) {
    ++host_of(self)->destroy_calls;
    return self;
}
inline void* VORN_THISCALL host_callback(msvc_object* self, void* data, int32_t kind) {
    msvc_host_object* host = host_of(self);
    return host->handler != nullptr ? host->handler(host->context, data, kind) : nullptr;
}
inline constexpr msvc_vtable host_vtable = {&host_destroy, &host_callback};
}  // namespace detail

// A host object that forwards to handler(context, ...); with a null handler
// every call answers null. context: borrowed, must outlive the object.
inline msvc_host_object msvc_make_host(msvc_host_handler handler, void* context) {
    return msvc_host_object{{&detail::host_vtable}, handler, context, 0};
}

}  // namespace vorn_host

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
