// Components that try to exhaust the host that judges them, one per
// VORN_GREEDY value, each when it gets the script command "go":
//   big_commands   sends forty malformed commands of 16 MiB in that call:
//                  the host must stay within its memory (the test reads its
//                  peak) and show each fault with a bounded prefix
//   many_faults    calls the host with kind 9 twenty thousand times: every
//                  fault counted, the first thousand reported
//   stderr_flood   writes 200 MiB to its standard error in that call: not a
//                  crash; the first MiB kept, the rest counted
//   big_panel      shows a sparse panel file of 128 MiB: refused by its size
//   panel_fifo     puts a FIFO under its panel file's name and shows it: the
//                  host must not wait on it
//   many_diagnostics writes 4 KiB of diagnostics before each of 2000 host
//                  calls in that call: the JSON report keeps them all
//   other_thread   calls the host from a thread of its own while the call
//                  runs (and waits for it): a fault of its own, not a broken
//                  protocol
//   outside_calls  starts a thread that calls the host a million times,
//                  returns, and waits for it when deleted: every call a
//                  fault, counted; the output bounded
//   endless_calls  calls the host for ever in that call, each call quick:
//                  its own time stays small, the host's grows; only the
//                  scenario's wall-clock limit ends it
// It shows no panel at its start; the scripts it is given are "go" only.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "vorn_client_callback.h"
#include "vorn_factory.h"

#define GREEDY_IS(name) (strcmp(VORN_GREEDY, #name) == 0)

namespace {

class greedy : public vorn_client_callback {
public:
    greedy(vorn_client_callback* host, const char* path) : host_(host), folder_(path ? path : ".") {}
    ~greedy() override {
        if (caller_.joinable()) caller_.join();
        send("AS");
    }

    void* callback(void* data, int32_t kind) override {
        if (kind != 3 || !data || strcmp(static_cast<const char*>(data), "go") != 0) return nullptr;
        if (GREEDY_IS(big_commands)) {
            std::string text(16u << 20, 'x');
            for (int i = 0; i < 40; ++i) {
                text[0] = static_cast<char>('a' + i % 26);
                send(text.c_str());
            }
        }
        if (GREEDY_IS(many_faults)) {
            for (int i = 0; i < 20000; ++i) host_->callback(nullptr, 9);
        }
        if (GREEDY_IS(stderr_flood)) {
            static char block[1 << 20];
            memset(block, 'e', sizeof block);
            for (int i = 0; i < 200; ++i) {
                if (fwrite(block, 1, sizeof block, stderr) != sizeof block) break;
            }
            fflush(stderr);
            send("TG '1' '1' 'after'");
        }
        if (GREEDY_IS(big_panel) || GREEDY_IS(panel_fifo)) {
            const std::string file = folder_ + "/greedy_" VORN_GREEDY ".vorn_ui";
            unlink(file.c_str());
            if (GREEDY_IS(big_panel)) {
                const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    if (ftruncate(fd, 128 << 20) != 0) perror("ftruncate");
                    close(fd);
                }
            } else if (mkfifo(file.c_str(), 0644) != 0) {
                perror("mkfifo");
            }
            send(("PS '1' '" + file + "'").c_str());
            unlink(file.c_str());
        }
        if (GREEDY_IS(many_diagnostics)) {
            std::string text(4096, 'd');
            text.back() = '\n';
            for (int i = 0; i < 2000; ++i) {
                fputs(text.c_str(), stderr);
                send("CE '1' '1'");
            }
        }
        if (GREEDY_IS(other_thread)) {
            std::thread([this] { send("CE '1' '1'"); }).join();
            send("CD '1' '1'");
        }
        if (GREEDY_IS(endless_calls)) {
            for (;;) send("CE '1' '1'");
        }
        if (GREEDY_IS(outside_calls)) {
            caller_ = std::thread([this] {
                for (int i = 0; i < 1000000; ++i) send("CE '1' '1'");
            });
        }
        return nullptr;
    }

private:
    void* send(const char* text) { return host_->callback(const_cast<char*>(text), 0); }

    vorn_client_callback* host_;
    std::string folder_;
    std::thread caller_;
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) { return new greedy(host, path); }
