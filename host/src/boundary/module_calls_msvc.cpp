// The calls into an MSVC-ABI module from the MinGW-built Windows relay: every
// vorn_client_callback pointer here is an MSVC-layout object (msvc_abi.h),
// never called through g++'s own class layout. The factory, the host object
// and the script cross as the same pointers; only the calls differ.
#include "boundary/module_calls.h"

#include "boundary/msvc_abi.h"

namespace vorn_host {

namespace {

msvc_object* as_msvc(vorn_client_callback* object) { return reinterpret_cast<msvc_object*>(object); }
vorn_client_callback* as_boundary(msvc_object* object) { return reinterpret_cast<vorn_client_callback*>(object); }

}  // namespace

vorn_client_callback* make_host_object(host_handler handler, void* context) {
    auto* host = new msvc_host_object(msvc_make_host(handler, context));
    return as_boundary(&host->base);
}

void free_host_object(vorn_client_callback* host) {
    delete reinterpret_cast<msvc_host_object*>(as_msvc(host));
}

vorn_client_callback* call_factory(vorn_factory_fn factory, vorn_client_callback* host, const char* path) {
    // The module exports the factory as a plain __cdecl function of two
    // pointers: the same call in either ABI, with the MSVC-layout objects.
    auto msvc_factory = reinterpret_cast<msvc_factory_fn>(reinterpret_cast<void*>(factory));
    return as_boundary(msvc_factory(as_msvc(host), path));
}

void* call_script(vorn_client_callback* script, void* data, int32_t kind) {
    return msvc_call(as_msvc(script), data, kind);
}

void delete_script(vorn_client_callback* script) { msvc_delete(as_msvc(script)); }

}  // namespace vorn_host
