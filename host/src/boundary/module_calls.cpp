#include "boundary/module_calls.h"

namespace vorn_host {

vorn_client_callback* call_factory(vorn_factory_fn factory, vorn_client_callback* host, const char* path) {
    return factory(host, path);
}

void* call_script(vorn_client_callback* script, void* data, int32_t kind) { return script->callback(data, kind); }

void delete_script(vorn_client_callback* script) { delete script; }

}  // namespace vorn_host
