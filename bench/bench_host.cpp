#include "bench_host.h"

#include "vorn_protocol.h"

namespace vorn_bench {

namespace {
char sdReplyText[] = "12 0";

class minimal_host final : public vorn_client_callback {
  public:
    void* callback(void* data, int32_t kind) override {
        if (kind != vorn_kind_command)
            return nullptr;  // releases: nothing to free
        const char* text = static_cast<const char*>(data);
        if (text[0] == 'S' && text[1] == 'D')
            return sdReplyText;
        return nullptr;
    }
};
}  // namespace

const char* const sdReply = sdReplyText;

vorn_client_callback* minimalHost() {
    static minimal_host host;
    return &host;
}

void* ledger_host::callback(void* data, int32_t kind) {
    if (kind == vorn_kind_release) {
        // Only a reply given out for a command whose reply comes back.
        if (data == sdReplyText && outstanding > 0) {
            ++handedBack;
            --outstanding;
        } else {
            ++strayReleases;
        }
        return nullptr;
    }
    if (kind != vorn_kind_command || data == nullptr) {
        sent.push_back("<kind " + std::to_string(kind) + ">");
        return nullptr;
    }
    const std::string text(static_cast<const char*>(data));
    sent.push_back(text);
    if (text.compare(0, 2, "SD") != 0)
        return nullptr;
    if (vorn_reply_comes_back(text.c_str()))
        ++outstanding;
    return sdReplyText;
}

}  // namespace vorn_bench
