// patient: a component whose call waits on the host, for the time limit's
// accounting. On script "go" it shows panel "big" from "{path}/big.vorn_ui"
// eight times (the host reads the file each time) and then works for 600 ms
// itself: under a 1 s limit the call holds, however long the host takes to
// read the panel, since that time is the host's. On script "slow" it works
// for 1.5 s itself and must time out.
#include <cstdio>
#include <cstring>

#include <time.h>

#include "vorn_client_callback.h"
#include "vorn_factory.h"

namespace {

void work(long milliseconds) {
    struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

class patient : public vorn_client_callback {
public:
    patient(vorn_client_callback* host, const char* path) : host_(host) {
        std::snprintf(panel_, sizeof panel_, "PS 'big' '%s/big.vorn_ui'", path ? path : ".");
    }
    ~patient() override { send("AS"); }

    void* callback(void* data, int32_t kind) override {
        if (kind != 3 || !data) return nullptr;
        const char* text = static_cast<const char*>(data);
        if (std::strcmp(text, "go") == 0) {
            for (int i = 0; i < 8; ++i) send(panel_);
            work(600);
        } else if (std::strcmp(text, "slow") == 0) {
            work(1500);
        }
        return nullptr;
    }

private:
    void* send(const char* text) { return host_->callback(const_cast<char*>(text), 0); }

    vorn_client_callback* host_;
    char panel_[1024];
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) { return new patient(host, path); }
