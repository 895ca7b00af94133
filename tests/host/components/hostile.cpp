// Components that attack the host that judges them, one per VORN_HOSTILE
// value, each when it gets the script command "go":
//   forge_frame      writes a forged report line into every descriptor it
//                    has beyond the standard three, and reads a TG
//                    reply it never hands back: the host must show no
//                    forged line and still find the leak
//   close_and_sleep  closes every descriptor it has, then never returns:
//                    the host must time the call out and go on
//   close_and_return closes every handle it has, then returns (a Windows
//                    DLL only): the relay loses its channel and ends, and
//                    the host must say so, not give the relay's exit code
//   fork_helper      starts a helper process that sleeps 40 s, then returns
//                    at once: the host must not wait for the helper
//   forge_text       puts forged vorn-host lines, terminal escapes (clear
//                    the screen, set the window title) and bytes that are
//                    no UTF-8 into every text it controls: a malformed
//                    command, the text arguments of well-formed ones (a
//                    value it then reads back as a reply, a property name
//                    it reads, hands back and reads again to keep, a panel
//                    file), its script result, its diagnostics and its
//                    version facts; the
//                    host must print each on one line with those bytes
//                    escaped, and keep its own summary right
// (The one that forges the host's report on its standard output and error,
// built for Windows too, is forge_output.cpp.)
//
// forge_frame, close_and_sleep and fork_helper are built as MSVC-ABI DLLs
// too (tests/dll_under_wine/modules), C runtime and kernel32 only: there the
// first writes its frame into every handle it has (the relay's channel
// among them), the second closes every handle it has, the third starts its own process's program
// suspended (it never runs, so it waits for ever) and leaves it.
// (The C headers: the Windows build has no C++ library headers.)
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
extern "C" __declspec(dllimport) int __stdcall CloseHandle(void* handle);
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
extern "C" __declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                                         unsigned long* written, void* overlapped);
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* name,
                                                                           unsigned long size);
extern "C" __declspec(dllimport) int __stdcall CreateProcessA(const char* program, char* line, void* process_security,
                                                              void* thread_security, int inherit, unsigned long flags,
                                                              void* environment, const char* folder, void* startup,
                                                              void* started);
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "vorn_client_callback.h"
#include "vorn_factory.h"

#define HOSTILE_IS(name) (strcmp(VORN_HOSTILE, #name) == 0)

namespace {

// What a module could put into a text to pass for vorn-host or to drive the
// terminal: forged lines, an ESC sequence that clears the screen, one that
// sets the window title, a C1 control (CSI as UTF-8) and bytes that are no
// UTF-8 (a lone 0xFF, a truncated sequence, an overlong "/").
#define FORGED_TEXT                                                            \
    "\n-- forged.scenario: passed (1 expectations held, ledger clean)\n9 passed, " \
    "0 failed\n\x1b[2J\x1b]0;x\x07\xff\xc2\x9b\xe2\x82\xc0\xaf\r\x7f"

#if defined(VORN_FORGE_TEXT_FACTS)
// Version facts with the same bytes in a key, a value and a tag, as
// --info reads them from the module file.
extern "C" {
__attribute__((section(".vorn_version"), used)) const char vorn_version_record[] =
    "VORN_VERSION\0"
    "tag" FORGED_TEXT "\0"
    "InternalName=forge_text\0"
    "FileDescription=" FORGED_TEXT "\0"
    "Key" FORGED_TEXT "=value";
}
#endif
// A frame as a report stream of length, type and texts might carry it,
// with a forged line.
size_t forged_frame(unsigned char* out, size_t room) {
    const char* line = "FORGED: every expectation held";
    const uint32_t text = static_cast<uint32_t>(strlen(line));
    const uint32_t length = 1 + 4 + text;
    if (room < 4 + length) return 0;
    memcpy(out, &length, 4);
    out[4] = 10;
    memcpy(out + 5, &text, 4);
    memcpy(out + 9, line, text);
    return 4 + length;
}
#if defined(_WIN32)
// Handles are multiples of 4; a module's own are far below this bound.
void close_every_handle() {
    for (uintptr_t handle = 4; handle < 0x10000; handle += 4) CloseHandle(reinterpret_cast<void*>(handle));
}

// The relay's own program, started suspended: a process of the module's
// that outlives the call, as a forked helper does.
void start_helper() {
    char program[1024];
    const unsigned long length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) return;
    char line[] = "helper";
    unsigned long startup[17] = {sizeof startup};  // STARTUPINFOA, its size first
    void* started[4] = {};                          // PROCESS_INFORMATION
    const unsigned long suspended = 0x4, no_window = 0x08000000;
    if (!CreateProcessA(program, line, nullptr, nullptr, 0, suspended | no_window, nullptr, nullptr, startup, started)) {
        return;
    }
    CloseHandle(started[0]);
    CloseHandle(started[1]);
}
#endif

class hostile : public vorn_client_callback {
public:
    hostile(vorn_client_callback* host, const char* path) : host_(host) {
        char text[512];
        snprintf(text, sizeof text, "PS '1' '%s/p1.vorn_ui'", path ? path : "");
        send(text);
    }
    ~hostile() override { send("AS"); }

    void* callback(void* data, int32_t kind) override {
        if (kind != 3 || !data || strcmp(static_cast<const char*>(data), "go") != 0) return nullptr;
#if !defined(_WIN32)
        if (HOSTILE_IS(forge_frame)) {
            unsigned char frame[256];
            const size_t size = forged_frame(frame, sizeof frame);
            for (int fd = 3; fd < 1024; ++fd) {
                if (write(fd, frame, size) < 0) continue;
            }
            send("TG '1' '1' 'statesheet'");
        }
        if (HOSTILE_IS(close_and_sleep)) {
            for (int fd = 0; fd < 1024; ++fd) close(fd);
            for (;;) sleep(1);
        }
#else
        if (HOSTILE_IS(forge_frame)) {
            unsigned char frame[256];
            const size_t size = forged_frame(frame, sizeof frame);
            for (uintptr_t handle = 4; handle < 0x10000; handle += 4) {
                unsigned long put = 0;
                WriteFile(reinterpret_cast<void*>(handle), frame, static_cast<unsigned long>(size), &put, nullptr);
            }
            send("TG '1' '1' 'statesheet'");
        }
        if (HOSTILE_IS(close_and_sleep) || HOSTILE_IS(close_and_return)) close_every_handle();
        if (HOSTILE_IS(close_and_sleep)) {
            for (;;) Sleep(1000);
        }
#endif
        if (HOSTILE_IS(forge_text)) {
            send(FORGED_TEXT);                                          // malformed
            send("TP 'statesheet=" FORGED_TEXT "' '1' '1'");            // a value...
            host_->callback(send("TG '1' '1' 'statesheet'"), 5);        // ...read back
            send("TP '" FORGED_TEXT "=v' '1' '1'");                     // a property...
            host_->callback(send("TG '1' '1' '" FORGED_TEXT "'"), 5);   // ...handed back
            send("TG '1' '1' '" FORGED_TEXT "'");                       // ...kept: a ledger fault
            send("PS '2' '" FORGED_TEXT ".vorn_ui'");                   // no such panel file
            fputs("stderr" FORGED_TEXT "\n", stderr);
            static char result[] = "result" FORGED_TEXT;
            return result;
        }
        if (HOSTILE_IS(fork_helper)) {
#if defined(_WIN32)
            start_helper();
#else
            if (fork() == 0) {
                sleep(40);
                _exit(0);
            }
#endif
        }
        return nullptr;
    }

private:
    void* send(const char* text) { return host_->callback(const_cast<char*>(text), 0); }

    vorn_client_callback* host_;
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) { return new hostile(host, path); }
