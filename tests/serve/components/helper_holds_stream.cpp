// A hostile test component: at its creation it starts a helper process that
// sleeps 40 s holding every descriptor it inherited (among them the stream to
// the server), and it crashes (a write through a null pointer) on the script
// command "crash". The server must see the crash at once, not when the helper
// ends.
#include <unistd.h>

#include <cstring>

#include "vorn_client_callback.h"
#include "vorn_factory.h"

namespace {

class helper_holds_stream : public vorn_client_callback {
public:
    explicit helper_holds_stream(vorn_client_callback* host) : host_(host) {}
    ~helper_holds_stream() override { host_->callback(const_cast<char*>("AS"), vorn_kind_command); }
    void* callback(void* data, int32_t kind) override {
        if (kind == vorn_kind_script && data && std::strcmp(static_cast<const char*>(data), "crash") == 0) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        return nullptr;
    }

private:
    vorn_client_callback* host_;  // borrowed: the host's callback object
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) {
    (void)path;
    if (fork() == 0) {
        sleep(40);
        _exit(0);
    }
    return new helper_holds_stream(host);
}
