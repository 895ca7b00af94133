// A component module built with the MSVC C++ ABI (clang-cl) that records what
// reaches it: which slot of its vtable was called, on which object, with
// which arguments, and what the host's object answered when it called it.
// The bridge test (a MinGW program) drives it through host/src/boundary/msvc_abi.h.
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "probe_log.h"
#include "vorn_factory.h"

namespace {

vorn_probe_log probeLog;
void* volatile nullPointer = nullptr;

void copyText(char* out, size_t size, const void* text) {
    out[0] = '\0';
    if (text != nullptr) {
        strncpy(out, static_cast<const char*>(text), size - 1);
        out[size - 1] = '\0';
    }
}

class probe : public vorn_client_callback {
public:
    explicit probe(vorn_client_callback* host) : host_(host) {}
    ~probe() override {
        ++probeLog.destroyed;
        probeLog.destroyed_self = this;
        if (host_ != nullptr) host_->callback(const_cast<char*>("AS"), vorn_kind_command);
    }

    void* callback(void* data, int32_t kind) override {
        ++probeLog.callbacks;
        probeLog.callback_self = this;
        probeLog.callback_data = data;
        probeLog.callback_kind = kind;
        if (kind == vorn_probe_forward && host_ != nullptr && data != nullptr) {
            probeLog.forwarded_reply = host_->callback(data, vorn_kind_command);
            if (probeLog.forwarded_reply != nullptr) host_->callback(probeLog.forwarded_reply, vorn_kind_release);
        }
        if (kind == vorn_probe_delete_host && host_ != nullptr) delete host_;
        if (kind == vorn_probe_debug_text && data != nullptr) OutputDebugStringA(static_cast<const char*>(data));
        if (kind == vorn_probe_crash) *static_cast<volatile int*>(nullPointer) = 1;
        if (kind == vorn_probe_hang) Sleep(600000);
        probeLog.callback_result = vorn_probe_result(data, kind);
        return probeLog.callback_result;
    }

    // The deleting destructor (slot 0 with bit 0 of its flags) calls this.
    static void operator delete(void* block) noexcept {
        ++probeLog.freed;
        probeLog.freed_block = block;
        free(block);
    }

private:
    vorn_client_callback* host_;
};

}  // namespace

// The record of calls; owned by the module, valid while it is loaded.
extern "C" __declspec(dllexport) vorn_probe_log* __cdecl vorn_probe_log_get() { return &probeLog; }

// Frees a script that slot 0 destroyed without freeing (flags 0).
extern "C" __declspec(dllexport) void __cdecl vorn_probe_free(void* block) { probe::operator delete(block); }

VORN_DEFINE_FACTORY(host, path) {
    memset(&probeLog, 0, sizeof probeLog);
    probeLog.factory_host = host;
    copyText(probeLog.factory_path, sizeof probeLog.factory_path, path);
    if (host != nullptr) {
        probeLog.hello_reply = host->callback(const_cast<char*>("PROBE hello"), vorn_kind_command);
        copyText(probeLog.hello_text, sizeof probeLog.hello_text, probeLog.hello_reply);
        if (probeLog.hello_reply != nullptr) host->callback(probeLog.hello_reply, vorn_kind_release);
    }
    return new probe(host);
}
