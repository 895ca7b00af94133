// The child the platform tests start: does what its first argument says.
//
//   exit N            exits with N
//   crash KIND        access | divide | illegal | stack: an exception nothing handles
//   handled           raises an exception its own handler takes, then exits 0
//   hang              sleeps (10 minutes)
//   hang-helper       starts "hang" as a helper, prints its process id, sleeps
//   leave-helper      starts "hang" as a helper, prints its process id, exits 0
//   debug TEXT...     writes each TEXT with OutputDebugStringA, then exits 0
//   debug-long N      writes one text of N 'x' characters
//   echo ARG...       prints each ARG between < and >, one a line
//   cat               copies standard input to standard output
//   flood N           writes N bytes to standard output
//   module FILE KIND [TEXT]
//                     loads the MSVC-ABI module FILE, makes a script through
//                     the bridge and calls it once with (TEXT or null, KIND)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boundary/msvc_abi.h"
#include "win32_module.h"

namespace {

volatile int zero = 0;
volatile int seven = 7;

int recurse(int depth) {
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (zero == 1) return block[0];  // never: the stack runs out first
    return recurse(depth + 1) + block[0];
}

LONG CALLBACK take_it(EXCEPTION_POINTERS* pointers) {
    return pointers->ExceptionRecord->ExceptionCode == 0xE0000001u ? EXCEPTION_CONTINUE_EXECUTION
                                                                    : EXCEPTION_CONTINUE_SEARCH;
}

DWORD start_helper() {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return 0;
    std::string line = std::string("\"") + self + "\" hang";
    STARTUPINFOA info;
    ZeroMemory(&info, sizeof info);
    info.cb = sizeof info;
    // The helper holds the same standard output: a parent that waited for
    // the pipe to close would wait for the helper.
    info.dwFlags = STARTF_USESTDHANDLES;
    info.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    info.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &info, &process)) return 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "crash" && argc > 2) {
        const std::string kind = argv[2];
        if (kind == "access") *static_cast<volatile int*>(nullptr) = 1;
        if (kind == "divide") return seven / zero;
        if (kind == "illegal") __builtin_trap();
        if (kind == "stack") return recurse(0);
        return 100;
    }
    if (mode == "handled") {
        AddVectoredExceptionHandler(1, take_it);
        RaiseException(0xE0000001u, 0, 0, nullptr);
        return 0;
    }
    if (mode == "hang") {
        Sleep(600000);
        return 0;
    }
    if (mode == "hang-helper" || mode == "leave-helper") {
        const DWORD helper = start_helper();
        std::printf("%lu\n", static_cast<unsigned long>(helper));
        std::fflush(stdout);
        if (mode == "hang-helper") Sleep(600000);
        return helper != 0 ? 0 : 101;
    }
    if (mode == "debug") {
        for (int i = 2; i < argc; ++i) OutputDebugStringA(argv[i]);
        return 0;
    }
    if (mode == "debug-long" && argc > 2) {
        std::string text(static_cast<size_t>(std::atoi(argv[2])), 'x');
        OutputDebugStringA(text.c_str());
        return 0;
    }
    if (mode == "echo") {
        for (int i = 2; i < argc; ++i) std::printf("<%s>\n", argv[i]);
        return 0;
    }
    if (mode == "cat") {
        // Each read passes on what has come so far, unchanged (no text mode).
        char buffer[256];
        DWORD got = 0;
        DWORD wrote = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, got, &wrote, nullptr) || wrote != got) return 102;
        }
        return 0;
    }
    if (mode == "flood" && argc > 2) {
        std::string block(65536, 'f');
        for (long left = std::atol(argv[2]); left > 0; left -= static_cast<long>(block.size())) {
            std::fwrite(block.data(), 1, left < 65536 ? static_cast<size_t>(left) : block.size(), stdout);
        }
        return 0;
    }
    if (mode == "module" && argc > 3) {
        vorn_host::win32_module module;
        if (module.load(argv[2]) != vorn_host::win32_module::loaded) {
            std::fprintf(stderr, "%s\n", module.error().c_str());
            return 103;
        }
        vorn_host::msvc_host_object host = vorn_host::msvc_make_host(nullptr, nullptr);
        vorn_host::msvc_object* script = module.factory()(&host.base, "");
        if (script == nullptr) return 104;
        vorn_host::msvc_call(script, argc > 4 ? argv[4] : nullptr, std::atoi(argv[3]));
        vorn_host::msvc_delete(script);
        return 0;
    }
    std::fprintf(stderr, "child: unknown mode \"%s\"\n", mode.c_str());
    return 99;
}
