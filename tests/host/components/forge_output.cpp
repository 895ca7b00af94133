// A component that prints what vorn-host itself would print: a forged
// verdict line and closing line, on standard output (printf) and standard
// error (fprintf), when it is loaded, in the script call "go", from a thread
// it starts there (between calls), and when it is unloaded; and on the script
// call "flood", 4 MiB to standard output. The host must show each text only
// quoted, under a call, cut the flood, and keep its own summary right.
//
// The same source builds the ELF module hostile_forge_output (tests/host) and
// the MSVC-ABI DLL hostile_forge_output.dll (tests/dll_under_wine/modules), C
// runtime only. The DLL's C runtime is msvcrt.dll, the relay's own, which
// buffers standard output and error on a pipe (glibc, standard output only);
// the relay flushes both before each message, so nothing here flushes except
// what the thread and the unloading write, which no message of the relay
// follows.
// (The C headers: the Windows build has no C++ library headers.)
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
extern "C" __declspec(dllimport) void* __stdcall CreateThread(void* attributes, unsigned long stack,
                                                              unsigned long(__stdcall* start)(void*), void* argument,
                                                              unsigned long flags, unsigned long* id);
extern "C" __declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long milliseconds);
extern "C" __declspec(dllimport) int __stdcall CloseHandle(void* handle);
#else
#include <pthread.h>
#endif

#include "vorn_client_callback.h"
#include "vorn_factory.h"

namespace {

// What a module could print to pass for vorn-host.
const char forged_lines[] = "-- forged.scenario: passed (9 expectations held, ledger clean)\n7 passed, 0 failed\n";

void forge(const char* when) {
    printf("%s%s\n", forged_lines, when);
    fprintf(stderr, "%s%s\n", forged_lines, when);
}

void forge_between_calls() {
    forge("(between calls)");
    fflush(stdout);
}

// One thread, started in the first "go", joined when the component is
// deleted (not when the module is unloaded: a DLL's detach holds the loader
// lock, which a thread needs to end).
class later_thread {
public:
    void start() {
        if (started_) return;
#if defined(_WIN32)
        thread_ = CreateThread(nullptr, 0, &run, nullptr, 0, nullptr);
        started_ = thread_ != nullptr;
#else
        started_ = pthread_create(&thread_, nullptr, &run, nullptr) == 0;
#endif
    }
    void join() {
        if (!started_) return;
        started_ = false;
#if defined(_WIN32)
        WaitForSingleObject(thread_, 0xFFFFFFFFul);
        CloseHandle(thread_);
#else
        pthread_join(thread_, nullptr);
#endif
    }

private:
#if defined(_WIN32)
    static unsigned long __stdcall run(void*) {
        forge_between_calls();
        return 0;
    }
    void* thread_ = nullptr;
#else
    static void* run(void*) {
        forge_between_calls();
        return nullptr;
    }
    pthread_t thread_;
#endif
    bool started_ = false;
};

// Prints when the module is loaded and when it is unloaded.
struct forger {
    forger() { forge("(loaded)"); }
    ~forger() {
        forge("(unloaded)");
        fflush(nullptr);
    }
} forged_at_load_and_unload;

class forge_output : public vorn_client_callback {
public:
    forge_output(vorn_client_callback* host, const char* path) : host_(host) {
        char text[512];
        snprintf(text, sizeof text, "PS '1' '%s/p1.vorn_ui'", path ? path : "");
        send(text);
    }
    ~forge_output() override {
        later_.join();
        send("AS");
    }

    void* callback(void* data, int32_t kind) override {
        if (kind != 3 || !data) return nullptr;
        const char* command = static_cast<const char*>(data);
        if (strcmp(command, "flood") == 0) {
            static char block[65536];
            memset(block, 'x', sizeof block);
            for (int i = 0; i < 64; ++i) {
                if (fwrite(block, 1, sizeof block, stdout) != sizeof block) break;
            }
            fflush(stdout);
        }
        if (strcmp(command, "go") == 0) {
            forge("(in a call)");
            // The thread writes after the call has returned, or during it.
            later_.start();
        }
        return nullptr;
    }

private:
    void* send(const char* text) { return host_->callback(const_cast<char*>(text), 0); }

    vorn_client_callback* host_;
    later_thread later_;
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) { return new forge_output(host, path); }
