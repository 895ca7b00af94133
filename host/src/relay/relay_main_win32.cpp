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
// code, after the stack where it came (a stack message) and a last word on
// the channel naming it.
#include <windows.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "boundary/stack_trace.h"
#include "isolation/byte_pipe.h"
#include "relay/protocol.h"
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

// --- the stack where the exception came ----------------------------------
// Written by hand into a buffer of its own: the heap may be what broke.

constexpr size_t sent_name_limit = MAX_PATH;
uint8_t stack_message[4 + 5 + 1 + 4 + vorn_host::stack_frame_limit * (4 + sent_name_limit + 8)];

void put(uint8_t*& at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(v >> (8 * i));
}

// Whether size bytes at address can be read (committed, not a guard page).
bool readable(uintptr_t address, size_t size) {
    MEMORY_BASIC_INFORMATION m;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &m, sizeof m) != sizeof m) return false;
    if (m.State != MEM_COMMIT || (m.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) return false;
    const uintptr_t end = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
    return address + size <= end && address + size > address;
}

// Sends the stack as one stack frame (protocol.h) on the channel: the
// faulting instruction, then the return addresses along the frame pointers'
// chain, up to the first frame of the relay's own program.
void send_stack(const CONTEXT* context) {
#if defined(_M_IX86) || defined(__i386__)
    uintptr_t pc = context->Eip;
    uintptr_t fp = context->Ebp;
#else
    uintptr_t pc = context->Rip;
    uintptr_t fp = context->Rbp;
#endif
    const HMODULE relay_program = GetModuleHandleA(nullptr);
    uint8_t* at = stack_message + 4 + 5;
    put(at, 1, 1);
    uint8_t* const count_at = at;
    at += 4;
    uint32_t count = 0;
    while (count < vorn_host::stack_frame_limit) {
        HMODULE module = nullptr;
        char name[sent_name_limit + 1] = "";
        uint64_t offset = pc;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(pc), &module)) {
            if (module == relay_program) break;
            const DWORD length = GetModuleFileNameA(module, name, sent_name_limit);
            name[length < sent_name_limit ? length : 0] = '\0';
            offset = pc - reinterpret_cast<uintptr_t>(module);
        }
        const size_t length = std::strlen(name);
        put(at, length, 4);
        std::memcpy(at, name, length);
        at += length;
        put(at, offset, 8);
        ++count;
        // The caller's frame: [fp] the caller's frame pointer, [fp + word] the return address.
        if (!readable(fp, 2 * sizeof(uintptr_t))) break;
        const uintptr_t next = reinterpret_cast<const uintptr_t*>(fp)[0];
        pc = reinterpret_cast<const uintptr_t*>(fp)[1];
        if (pc == 0 || next <= fp) break;  // the stack grows down: a caller's frame lies above
        fp = next;
    }
    uint8_t* c = count_at;
    put(c, count, 4);
    const size_t payload = static_cast<size_t>(at - stack_message) - 4 - 5;
    uint8_t* head = stack_message;
    put(head, payload + 5, 4);  // the message's length
    put(head, static_cast<uint8_t>(vorn_host::relay::frame_type::stack), 1);
    put(head, payload, 4);
    DWORD put_bytes = 0;
    WriteFile(channel_out, stack_message, static_cast<DWORD>(at - stack_message), &put_bytes, nullptr);
}

LONG WINAPI last_word(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    send_stack(e->ContextRecord);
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
    const int status = serve(*ch, parent_there, helpers);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
}
