// Windows: LoadLibraryExA on the module's full path with its own folder
// searched first for what it imports (the string library beside it), then
// GetProcAddress of the bare factory name.
//
// An exception nothing in the module handles while the loader runs its
// entry point (DllMain, and the static initializers it runs) is caught by
// the loader of some systems (wine's), and LoadLibrary fails with the
// exception's code as an error number (STATUS_ACCESS_VIOLATION: error 998).
// That is a crash of the module, not a file that cannot be loaded: the
// exception is raised again here, outside the loader, and ends the process
// with its code as any other crash does.
#include "boundary/loader.h"

#include <windows.h>

#include "platform/win32/win32_error.h"

namespace vorn_host {

namespace {

// The last exception raised in this process while a module loads (0: none).
volatile LONG raised_while_loading = 0;

LONG CALLBACK note_exception(EXCEPTION_POINTERS* e) {
    InterlockedExchange(&raised_while_loading, static_cast<LONG>(e->ExceptionRecord->ExceptionCode));
    return EXCEPTION_CONTINUE_SEARCH;  // the module's own handlers come first
}

// The error number LoadLibrary gives for an exception the loader caught
// (RtlNtStatusToDosError, ntdll's; 0 when it is not there).
ULONG error_number_of(DWORD status) {
    using to_error_fn = ULONG(WINAPI*)(LONG);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return 0;
    const auto to_error =
        reinterpret_cast<to_error_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    return to_error != nullptr ? to_error(static_cast<LONG>(status)) : 0;
}

bool is_error_code(DWORD status) { return (status & 0xC0000000u) == 0xC0000000u; }

}  // namespace

module::~module() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

module::status module::load(const std::string& path) {
    path_ = path;
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        error_ = "cannot load module " + path + ": " + win32_error_text(GetLastError());
        return state_ = cannot_load;
    }
    // No dialog box for a missing DLL or a damaged file: the error comes
    // back here.
    const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    InterlockedExchange(&raised_while_loading, 0);
    void* watch = AddVectoredExceptionHandler(1, note_exception);
    HMODULE handle = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD why = GetLastError();
    if (watch != nullptr) RemoveVectoredExceptionHandler(watch);
    SetErrorMode(before | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD raised = static_cast<DWORD>(InterlockedExchange(&raised_while_loading, 0));
    if (!handle && watch != nullptr && is_error_code(raised) && why != 0 && why == error_number_of(raised)) {
        // The module's entry point crashed and the loader caught it.
        RaiseException(raised, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    if (!handle) {
        error_ = "cannot load module " + path + ": " + win32_error_text(why);
        return state_ = cannot_load;
    }
    handle_ = handle;
    FARPROC symbol = GetProcAddress(handle, VORN_FACTORY_NAME);
    if (!symbol) {
        error_ = "module " + path + " does not export " VORN_FACTORY_NAME;
        return state_ = no_factory;
    }
    factory_ = reinterpret_cast<vorn_factory_fn>(reinterpret_cast<void*>(symbol));
    return state_ = loaded;
}

}  // namespace vorn_host
