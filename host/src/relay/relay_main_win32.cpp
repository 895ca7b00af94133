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
// the channel naming it; a call that runs out of time has its stack sent
// when vorn-host asks (the reader thread, while the module runs).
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

HANDLE channel_out = INVALID_HANDLE_VALUE;

// --- the module's stack ---------------------------------------------------

// Whether size bytes at address can be read (committed, not a guard page).
bool readable(uintptr_t address, size_t size) {
    MEMORY_BASIC_INFORMATION m;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &m, sizeof m) != sizeof m) return false;
    if (m.State != MEM_COMMIT || (m.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) return false;
    const uintptr_t end = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
    return address + size <= end && address + size > address;
}

// The addresses of a thread's stack from its context: the instruction it is
// at, then the return addresses along the frame pointers' chain. Reads
// memory only (no lock is taken: the thread may be suspended holding one).
size_t walk_stack(const CONTEXT* context, uintptr_t* pcs, size_t most) {
#if defined(_M_IX86) || defined(__i386__)
    uintptr_t pc = context->Eip;
    uintptr_t fp = context->Ebp;
#else
    uintptr_t pc = context->Rip;
    uintptr_t fp = context->Rbp;
#endif
    size_t count = 0;
    while (count < most) {
        pcs[count++] = pc;
        // The caller's frame: [fp] its frame pointer, [fp + word] the return address.
        if (!readable(fp, 2 * sizeof(uintptr_t))) break;
        const uintptr_t next = reinterpret_cast<const uintptr_t*>(fp)[0];
        pc = reinterpret_cast<const uintptr_t*>(fp)[1];
        if (pc == 0 || next <= fp) break;  // the stack grows down: a caller's frame lies above
        fp = next;
    }
    return count;
}

constexpr size_t sent_name_limit = MAX_PATH;
constexpr size_t stack_message_room = 4 + 5 + 1 + 4 + vorn_host::stack_frame_limit * (4 + sent_name_limit + 8);

void put(uint8_t*& at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(v >> (8 * i));
}

// The stream message of one stack frame (protocol.h) into out (room:
// stack_message_room): each address's module and offset, up to the first
// frame of the relay's own program. Its length.
size_t stack_message(const uintptr_t* pcs, size_t count, bool crashed, uint8_t* out) {
    const HMODULE relay_program = GetModuleHandleA(nullptr);
    uint8_t* at = out + 4 + 5;
    put(at, crashed ? 1 : 0, 1);
    uint8_t* const count_at = at;
    at += 4;
    uint32_t sent = 0;
    for (size_t i = 0; i < count && sent < vorn_host::stack_frame_limit; ++i) {
        HMODULE module = nullptr;
        char name[sent_name_limit + 1] = "";
        uint64_t offset = pcs[i];
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(pcs[i]), &module)) {
            if (module == relay_program) break;
            const DWORD length = GetModuleFileNameA(module, name, sent_name_limit);
            name[length < sent_name_limit ? length : 0] = '\0';
            offset = pcs[i] - reinterpret_cast<uintptr_t>(module);
        }
        const size_t length = std::strlen(name);
        put(at, length, 4);
        std::memcpy(at, name, length);
        at += length;
        put(at, offset, 8);
        ++sent;
    }
    uint8_t* c = count_at;
    put(c, sent, 4);
    const size_t payload = static_cast<size_t>(at - out) - 4 - 5;
    uint8_t* head = out;
    put(head, payload + 5, 4);  // the message's length
    put(head, static_cast<uint8_t>(vorn_host::relay::frame_type::stack), 1);
    put(head, payload, 4);
    return static_cast<size_t>(at - out);
}

// The crash's message: in a buffer of its own, the heap may be what broke.
uint8_t crash_message[stack_message_room];

// The relay's ends of its channel. A thread of its own reads the input as
// it comes, message by message, so that vorn-host's stack request
// (stack_request_mark, between messages) is answered while the module runs
// in the main thread; every other byte goes to read() in order. Reads wait
// without a limit: the parent is the only writer, and its end closing ends
// the wait. Writes are one at a time (the main thread's messages, the
// reader thread's stack).
class handle_pipe : public byte_pipe {
public:
    // module_thread: the thread that calls into the module (a handle of its own).
    handle_pipe(HANDLE in, HANDLE out, HANDLE module_thread) : in_(in), out_(out), module_thread_(module_thread) {
        InitializeCriticalSection(&lock_);
        InitializeCriticalSection(&write_lock_);
        InitializeConditionVariable(&arrived_);
        reader_ = CreateThread(nullptr, 0, &reader_main, this, 0, nullptr);
        if (reader_ == nullptr) closed_ = true;
    }
    // The process ends with ExitProcess, the reader thread still reading.
    ~handle_pipe() override = default;

    result write(const uint8_t* data, size_t size, const clock::time_point*) override {
        EnterCriticalSection(&write_lock_);
        const bool whole = write_all(data, size);
        LeaveCriticalSection(&write_lock_);
        return whole ? result::done : result::closed;
    }

    result read(uint8_t* into, size_t size, size_t& got, const clock::time_point*) override {
        got = 0;
        EnterCriticalSection(&lock_);
        while (taken_ == queue_.size() && !closed_) SleepConditionVariableCS(&arrived_, &lock_, INFINITE);
        const size_t have = queue_.size() - taken_;
        got = have < size ? have : size;
        if (got > 0) std::memcpy(into, queue_.data() + taken_, got);
        taken_ += got;
        if (taken_ == queue_.size()) {
            queue_.clear();
            taken_ = 0;
        }
        LeaveCriticalSection(&lock_);
        return got > 0 ? result::done : result::closed;
    }

private:
    bool write_all(const uint8_t* data, size_t size) {
        while (size > 0) {
            const DWORD part = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
            DWORD put_bytes = 0;
            if (!WriteFile(out_, data, part, &put_bytes, nullptr) || put_bytes == 0) return false;
            data += put_bytes;
            size -= put_bytes;
        }
        return true;
    }

    bool read_exactly(uint8_t* into, size_t size) {
        while (size > 0) {
            const DWORD part = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
            DWORD read = 0;
            if (!ReadFile(in_, into, part, &read, nullptr) || read == 0) return false;
            into += read;
            size -= read;
        }
        return true;
    }

    void hand_on(const uint8_t* data, size_t size) {
        EnterCriticalSection(&lock_);
        queue_.insert(queue_.end(), data, data + size);
        WakeAllConditionVariable(&arrived_);
        LeaveCriticalSection(&lock_);
    }

    static DWORD WINAPI reader_main(void* self) {
        static_cast<handle_pipe*>(self)->read_all();
        return 0;
    }

    void read_all() {
        std::vector<uint8_t> part;
        uint8_t head[4];
        while (read_exactly(head, sizeof head)) {
            const uint32_t length = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                                    static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
            if (length == vorn_host::relay::stack_request_mark) {
                send_module_stack();
                continue;
            }
            hand_on(head, sizeof head);
            // A length beyond the bound is refused by the channel as it reads it.
            uint32_t left = length > vorn_host::relay::message_limit ? 0 : length;
            bool whole = true;
            while (left > 0 && whole) {
                part.resize(left > (1u << 20) ? (1u << 20) : left);
                whole = read_exactly(part.data(), part.size());
                if (whole) hand_on(part.data(), part.size());
                left -= static_cast<uint32_t>(part.size());
            }
            if (!whole) break;
        }
        EnterCriticalSection(&lock_);
        closed_ = true;
        WakeAllConditionVariable(&arrived_);
        LeaveCriticalSection(&lock_);
    }

    // The module's thread held still while its stack is read, then its
    // frames named and sent.
    void send_module_stack() {
        uintptr_t pcs[vorn_host::stack_frame_limit];
        size_t count = 0;
        if (SuspendThread(module_thread_) != static_cast<DWORD>(-1)) {
            CONTEXT context;
            std::memset(&context, 0, sizeof context);
            context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
            if (GetThreadContext(module_thread_, &context)) count = walk_stack(&context, pcs, vorn_host::stack_frame_limit);
            ResumeThread(module_thread_);
        }
        std::vector<uint8_t> message(stack_message_room);
        const size_t size = stack_message(pcs, count, false, message.data());
        write(message.data(), size, nullptr);
    }

    HANDLE in_;
    HANDLE out_;
    HANDLE module_thread_;
    HANDLE reader_ = nullptr;
    CRITICAL_SECTION lock_;
    CRITICAL_SECTION write_lock_;
    CONDITION_VARIABLE arrived_;
    std::vector<uint8_t> queue_;  // read, not yet taken
    size_t taken_ = 0;
    bool closed_ = false;
};

LONG WINAPI last_word(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    uintptr_t pcs[vorn_host::stack_frame_limit];
    const size_t count = walk_stack(e->ContextRecord, pcs, vorn_host::stack_frame_limit);
    DWORD sent = 0;
    WriteFile(channel_out, crash_message, static_cast<DWORD>(stack_message(pcs, count, true, crash_message)), &sent, nullptr);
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

    // The thread that calls into the module, for its stack when a call runs out of time.
    HANDLE module_thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &module_thread,
                    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, 0);
    std::unique_ptr<byte_pipe> pipe(new handle_pipe(in, out, module_thread));
    std::unique_ptr<channel> ch = make_stream_channel(std::move(pipe), 0);
    std::function<bool()> parent_there = [] { return true; };
    const std::function<bool()> helpers = &end_helpers;
    const int status = answer_parent(*ch, parent_there, helpers);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
}
