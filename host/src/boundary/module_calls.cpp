/*
 * Calls a module through the ordinary C++ class layout and gives it a host object whose virtual
 * callback forwards to a plain function with its context.
 */
#include "boundary/module_calls.h"

namespace vorn_host {

namespace {

class forwarding_host : public vorn_client_callback {
public:
    forwarding_host(host_handler handler, void* context) : handler_(handler), context_(context) {}
    void* callback(void* data, int32_t kind) override { return handler_(context_, data, kind); }

private:
    host_handler handler_;
    void* context_;
};

}  // namespace

vorn_client_callback* make_host_object(host_handler handler, void* context) {
    return new forwarding_host(handler, context);
}

// The cast is unchecked: host must come from make_host_object, or be null, which delete ignores.
void free_host_object(vorn_client_callback* host) { delete static_cast<forwarding_host*>(host); }

vorn_client_callback* call_factory(vorn_factory_fn factory, vorn_client_callback* host, const char* path) {
    return factory(host, path);
}

void* call_script(vorn_client_callback* script, void* data, int32_t kind) { return script->callback(data, kind); }

void delete_script(vorn_client_callback* script) { delete script; }

}  // namespace vorn_host
