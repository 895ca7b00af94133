// Windows: LoadLibraryExA on the module's full path with its own folder
// searched first for what it imports (the string library beside it), then
// GetProcAddress of the bare factory name. When Windows finds a module
// missing (error 126, which does not say which), the DLLs the module imports
// are read from its file (module_file/pe_reader.h) and those found neither
// beside it nor on the search path are named.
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

#include <string>
#include <vector>

#include "module_file/byte_source.h"
#include "module_file/module_facts.h"
#include "module_file/pe_reader.h"
#include "platform/win32/win32_error.h"

namespace vorn_host {

namespace {

// Whether Windows finds the DLL name for a module in folder (which ends in a
// separator): beside it, already loaded, or on the search path. An API set
// (api-ms-win-..., ext-ms-...) is no file: Windows maps it.
bool dll_found(const std::string& folder, const std::string& name) {
    if (name.compare(0, 7, "api-ms-") == 0 || name.compare(0, 7, "ext-ms-") == 0) return true;
    const std::string beside = folder + name;
    const DWORD attributes = GetFileAttributesA(beside.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    if (GetModuleHandleA(name.c_str())) return true;
    char found[MAX_PATH];
    const DWORD length = SearchPathA(nullptr, name.c_str(), nullptr, sizeof found, found, nullptr);
    return length != 0 && length < sizeof found;
}

// What to add to "Module not found. (error 126)": which of the DLLs the
// module at full imports Windows cannot find, or that each is found (so one
// of theirs is missing).
std::string missing_imports(const char* full) {
    file_source file;
    std::string why;
    if (file.open(full, why) != file_source::opened) return std::string();
    module_facts facts;
    read_pe(file, facts);
    if (facts.format != module_facts::pe || facts.imports.empty()) return std::string();
    std::string folder(full);
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    std::vector<std::string> missing;
    for (const std::string& name : facts.imports) {
        if (!dll_found(folder, name)) missing.push_back(name);
    }
    if (missing.empty()) return "; each DLL it imports is found (one that they import is missing)";
    const size_t listed = 5;
    std::string text = "; it imports ";
    for (size_t i = 0; i < missing.size() && i < listed; ++i) text += (i ? ", " : "") + missing[i];
    if (missing.size() > listed) text += " and " + std::to_string(missing.size() - listed) + " more";
    text += missing.size() == 1 ? ", which is" : ", which are";
    return text + " neither beside it nor on the DLL search path";
}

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
        if (why == ERROR_MOD_NOT_FOUND) error_ += missing_imports(full);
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

bool module::takes_windows_modules() { return true; }

}  // namespace vorn_host
