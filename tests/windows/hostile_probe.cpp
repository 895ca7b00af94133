// hostile_probe: a raw component that breaks the boundary's rules on
// request, straight from the boundary header, for the scenario player's own
// checks. Script commands (kind 3):
//   keep_sd        sends SD 'main' and never hands its reply back
//   release_ps     shows panel 1 and hands the PS reply back
//   release_twice  sends SD 'main' and hands its reply back twice
//   kind_9         calls the host with kind 9
//   forget_as      its deletion will not send AS
#include <string.h>

#include "vorn_factory.h"
#include "vorn_protocol.h"

namespace {
class hostile_probe : public vorn_client_callback {
  public:
    // host: borrowed for the script's life; path: copied (at most 200 characters).
    hostile_probe(vorn_client_callback* host, const char* path) : host_(host) {
        const size_t n = path != nullptr ? strlen(path) : 0;
        const size_t kept = n < sizeof path_ - 1 ? n : sizeof path_ - 1;
        memcpy(path_, path != nullptr ? path : "", kept);
        path_[kept] = '\0';
    }
    ~hostile_probe() override {
        if (!forgetAs_)
            send("AS");
    }

    void* callback(void* data, int32_t kind) override {
        if (kind != vorn_kind_script || data == nullptr)
            return nullptr;
        const char* command = static_cast<const char*>(data);
        if (strcmp(command, "keep_sd") == 0) {
            send("SD 'main'");  // the reply stays here
        } else if (strcmp(command, "release_ps") == 0) {
            char ps[256] = "PS '1' '";
            strncat(ps, path_, sizeof ps - strlen(ps) - 20);
            strcat(ps, "/p1.vorn_ui'");
            void* reply = send(ps);
            if (reply != nullptr)
                host_->callback(reply, vorn_kind_release);
        } else if (strcmp(command, "release_twice") == 0) {
            void* reply = send("SD 'main'");
            host_->callback(reply, vorn_kind_release);
            host_->callback(reply, vorn_kind_release);
        } else if (strcmp(command, "kind_9") == 0) {
            host_->callback(nullptr, 9);
        } else if (strcmp(command, "forget_as") == 0) {
            forgetAs_ = true;
        }
        return nullptr;
    }

  private:
    void* send(const char* command) {
        return host_ != nullptr ? host_->callback(const_cast<char*>(command), vorn_kind_command)
                                : nullptr;
    }

    vorn_client_callback* host_;
    char path_[201];
    bool forgetAs_ = false;
};
}  // namespace

VORN_DEFINE_FACTORY(host, path) {
    return new hostile_probe(host, path);
}
