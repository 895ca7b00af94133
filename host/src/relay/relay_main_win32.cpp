// vorn-relay.exe: the Windows relay, the process a Windows module (a 32-bit
// MSVC-ABI DLL) plays in alone. Started by vorn-host (under wine on Linux,
// or by vorn-host.exe) as
//   vorn-relay.exe --channel stdio
// with the stream channel (stream_channel.h) on its standard input and
// output. Not meant to be run by hand.
//
// The module gets neither of those: the relay keeps private copies of the
// two handles (not inherited by anything the module starts), the module's
// standard input reads nothing and its standard output goes to standard
// error. An exception nothing handles ends the relay with the exception's
// code, after a last word on the channel naming it.
#include <windows.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "isolation/byte_pipe.h"
#include "relay/relay_loop.h"
#include "relay/stream_channel.h"

namespace {

using vorn_host::byte_pipe;

// The relay's ends of its channel. Reads wait without a limit: the parent is
// the only writer, and its end closing ends the wait.
class handle_pipe : public byte_pipe {
public:
    handle_pipe(HANDLE in, HANDLE out) : in_(in), out_(out) {}
    ~handle_pipe() override {
        CloseHandle(in_);
        CloseHandle(out_);
    }

    result write(const uint8_t* data, size_t size, const clock::time_point*) override {
        while (size > 0) {
            const DWORD part = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
            DWORD put = 0;
            if (!WriteFile(out_, data, part, &put, nullptr) || put == 0) return result::closed;
            data += put;
            size -= put;
        }
        return result::done;
    }

    result read(uint8_t* into, size_t size, size_t& got, const clock::time_point*) override {
        got = 0;
        const DWORD part = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
        DWORD read = 0;
        if (!ReadFile(in_, into, part, &read, nullptr) || read == 0) return result::closed;
        got = read;
        return result::done;
    }

private:
    HANDLE in_;
    HANDLE out_;
};

HANDLE channel_out = INVALID_HANDLE_VALUE;

LONG WINAPI last_word(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    const std::array<uint8_t, 8> word = vorn_host::relay::parting_word(code);
    DWORD put = 0;
    WriteFile(channel_out, word.data(), static_cast<DWORD>(word.size()), &put, nullptr);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A private, non-inheritable copy of a standard handle.
HANDLE private_copy(DWORD which) {
    HANDLE self = GetCurrentProcess();
    HANDLE copy = nullptr;
    HANDLE original = GetStdHandle(which);
    if (original == nullptr || original == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(self, original, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
    return copy;
}

// Ends the processes this one started, and theirs, that still run (the
// console host the system gives a process left alone); whether there were
// any. Under wine such a process is in a process group of its own, which
// vorn-host on Linux does not see; vorn-host.exe's job object holds them
// anyway. A process counts as started here when its parent's id is one of
// ours and it began after this one (an id is reused only once its process
// has gone).
bool end_helpers() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    struct entry {
        DWORD id, parent;
        std::string name;
    };
    std::vector<entry> all;
    PROCESSENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Process32First(snapshot, &e); more; more = Process32Next(snapshot, &e)) {
        all.push_back({e.th32ProcessID, e.th32ParentProcessID, e.szExeFile});
        e.dwSize = sizeof e;
    }
    CloseHandle(snapshot);
    FILETIME began{}, unused{};
    GetProcessTimes(GetCurrentProcess(), &began, &unused, &unused, &unused);
    const ULONGLONG self_began = (static_cast<ULONGLONG>(began.dwHighDateTime) << 32) | began.dwLowDateTime;
    std::set<DWORD> ours{GetCurrentProcessId()};
    bool left = false;
    for (bool grew = true; grew;) {
        grew = false;
        for (const entry& p : all) {
            if (ours.count(p.id) || !ours.count(p.parent)) continue;
            HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.id);
            if (process == nullptr) continue;
            FILETIME created{};
            const bool later = GetProcessTimes(process, &created, &unused, &unused, &unused) &&
                               ((static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime) >= self_began;
            if (later) {
                ours.insert(p.id);
                grew = true;
                if (_stricmp(p.name.c_str(), "conhost.exe") != 0) {
                    left = true;
                    TerminateProcess(process, 1);
                }
            }
            CloseHandle(process);
        }
    }
    return left;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorn_host::relay;
    if (argc != 3 || std::strcmp(argv[1], "--channel") != 0 || std::strcmp(argv[2], "stdio") != 0) {
        std::fprintf(stderr, "vorn-relay: started by vorn-host only (usage: vorn-relay.exe --channel stdio)\n");
        return relay_no_channel;
    }
    // No dialog boxes: a crash or a missing DLL is told to vorn-host.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    HANDLE in = private_copy(STD_INPUT_HANDLE);
    HANDLE out = private_copy(STD_OUTPUT_HANDLE);
    if (!in || !out) {
        std::fprintf(stderr, "vorn-relay: no channel on standard input and output\n");
        return relay_no_channel;
    }
    // The module's standard input reads nothing; its standard output goes to
    // standard error (the originals are closed with the C runtime's files).
    std::fflush(stdout);
    if (!std::freopen("NUL", "rb", stdin)) std::fclose(stdin);
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin))));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));

    channel_out = out;
    SetUnhandledExceptionFilter(&last_word);

    std::unique_ptr<byte_pipe> pipe(new handle_pipe(in, out));
    std::unique_ptr<channel> ch = make_stream_channel(std::move(pipe), 0);
    std::function<bool()> parent_there = [] { return true; };
    const std::function<bool()> helpers = &end_helpers;
    const int status = answer_parent(*ch, parent_there, helpers);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
}
