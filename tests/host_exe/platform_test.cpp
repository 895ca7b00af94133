// The Win32 platform pieces of vorn-host (host/src/platform/win32): children
// on pipes in a job object, time limits, crash verdicts, the debugger
// channel, module loading. The children are child_program.cpp.
//
//   vorn_win32_platform_test CHILD.exe MODULES_FOLDER
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "platform/win32/nt_status.h"
#include "platform/win32/win32_child.h"
#include "win32_module.h"

using namespace vorn_host;
using namespace vorn_win32_test;

namespace {

std::string child_program;
std::string modules;

using clock = win32_child::clock;
clock::time_point in_seconds(double s) {
    return clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(s));
}

win32_child_options options(std::vector<std::string> arguments, bool debug) {
    win32_child_options o;
    o.program = child_program;
    o.arguments = std::move(arguments);
    o.debug = debug;
    return o;
}

// Whether process id is gone (or ends within a few seconds).
bool process_gone(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return true;
    const bool gone = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

// Whether the program runs under wine rather than Windows.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const char* mode_name(bool debug) { return debug ? " (debuggee)" : ""; }

void verdicts() {
    struct verdict_case {
        std::vector<std::string> arguments;
        double limit;
        win32_child_end::how_t how;
        uint32_t code;
        // A process whose stack overflowed, with no debugger, ends with
        // 0xC00000FD on Windows; under wine 8 it has been seen to end with
        // exit code 0 (depending on the program's build). As the debuggee
        // the code comes with the exception event under both.
        bool wine_needs_debugger = false;
    };
    const verdict_case cases[] = {
        {{"exit", "0"}, 30, win32_child_end::exited, 0},
        {{"exit", "3"}, 30, win32_child_end::exited, 3},
        {{"exit", "-1"}, 30, win32_child_end::exited, 0xFFFFFFFFu},
        {{"crash", "access"}, 30, win32_child_end::crashed, 0xC0000005u},
        {{"crash", "divide"}, 30, win32_child_end::crashed, 0xC0000094u},
        {{"crash", "illegal"}, 30, win32_child_end::crashed, 0xC000001Du},
        {{"crash", "stack"}, 30, win32_child_end::crashed, 0xC00000FDu, true},
        {{"handled"}, 30, win32_child_end::exited, 0},
        {{"hang"}, 1, win32_child_end::timed_out, 0},
    };
    for (bool debug : {false, true}) {
        for (const verdict_case& c : cases) {
            std::string name = "verdict of";
            for (const std::string& a : c.arguments) name += " " + a;
            name += mode_name(debug);
            if (c.wine_needs_debugger && !debug && under_wine()) {
                std::printf("skip %s: under wine its exit code is not the exception code\n", name.c_str());
                continue;
            }
            win32_child child;
            std::string error;
            if (!check(child.start(options(c.arguments, debug), error), name + ": starts (" + error + ")")) continue;
            const win32_child_end end = child.wait(in_seconds(c.limit));
            if (!check_text(end.describe(), win32_child_end{c.how, c.code}.describe(), name)) {
                std::printf("       standard error: %s\n", child.take_errors().c_str());
            }
        }
    }
    // The debug loop sees a first-chance exception the child then handles.
    win32_child child;
    std::string error;
    if (check(child.start(options({"handled"}, true), error), "handled exception: starts")) {
        child.wait(in_seconds(30));
        const std::vector<uint32_t> seen = child.exceptions_seen();
        check(seen.size() == 1 && seen[0] == 0xE0000001u, "handled exception: the debug loop saw its code once");
    }
}

void helpers() {
    for (bool debug : {false, true}) {
        // A child that hangs and has a helper that hangs: both are ended at the limit.
        {
            win32_child child;
            std::string error;
            const std::string name = std::string("hanging child with a hanging helper") + mode_name(debug);
            if (check(child.start(options({"hang-helper"}, debug), error), name + ": starts")) {
                std::string line;
                while (line.find('\n') == std::string::npos && child.read_output(line, in_seconds(30))) {
                }
                const DWORD helper = static_cast<DWORD>(std::strtoul(line.c_str(), nullptr, 10));
                check(helper != 0, name + ": reports its helper (" + line + ")");
                check_text(child.wait(in_seconds(1)).describe(), "timed out", name + ": timed out");
                check(helper != 0 && process_gone(helper), name + ": the helper is ended too");
            }
        }
        // A child given up while it runs (the object destroyed, no wait):
        // it and its helper are ended.
        {
            DWORD helper = 0;
            DWORD self = 0;
            const std::string name = std::string("child destroyed while running") + mode_name(debug);
            {
                win32_child child;
                std::string error;
                if (check(child.start(options({"hang-helper"}, debug), error), name + ": starts")) {
                    std::string line;
                    while (line.find('\n') == std::string::npos && child.read_output(line, in_seconds(30))) {
                    }
                    helper = static_cast<DWORD>(std::strtoul(line.c_str(), nullptr, 10));
                    self = child.process_id();
                }
            }
            check(self != 0 && process_gone(self), name + ": the child is ended");
            check(helper != 0 && process_gone(helper), name + ": its helper is ended");
        }
        // A child that exits and leaves a helper holding its output pipe:
        // the child's own exit is the verdict, and the helper is ended.
        {
            win32_child child;
            std::string error;
            const std::string name = std::string("child that exits leaving a helper") + mode_name(debug);
            if (check(child.start(options({"leave-helper"}, debug), error), name + ": starts")) {
                check_text(child.wait(in_seconds(30)).describe(), "exited with code 0", name + ": exited, not timed out");
                const std::string out = child.take_output();
                const DWORD helper = static_cast<DWORD>(std::strtoul(out.c_str(), nullptr, 10));
                check(helper != 0 && process_gone(helper), name + ": the helper is ended (" + out + ")");
            }
        }
    }
}

void debugger_texts() {
    {
        win32_child child;
        std::string error;
        if (check(child.start(options({"debug", "first\n", "second", "", "The IW string is too long (max 256 chars)\n"}, true),
                              error),
                  "debugger texts: starts")) {
            check_text(child.wait(in_seconds(30)).describe(), "exited with code 0", "debugger texts: exited");
            const std::vector<std::string> texts = child.take_diagnostics();
            const std::vector<std::string> expected = {"first\n", "second", "", "The IW string is too long (max 256 chars)\n"};
            check_number(texts.size(), expected.size(), "debugger texts: one event a text");
            for (size_t i = 0; i < texts.size() && i < expected.size(); ++i) {
                check_text(texts[i], expected[i], "debugger texts: text " + std::to_string(i + 1) + " whole");
            }
            check(child.take_diagnostics().empty(), "debugger texts: taken once");
        }
    }
    {
        // A text longer than the bound is cut at it.
        win32_child_options o = options({"debug-long", "10000"}, true);
        o.diagnostic_limit = 100;
        win32_child child;
        std::string error;
        if (check(child.start(o, error), "long debugger text: starts")) {
            child.wait(in_seconds(30));
            const std::vector<std::string> texts = child.take_diagnostics();
            check(texts.size() == 1 && texts[0] == std::string(100, 'x'), "long debugger text: cut at the bound");
        }
    }
    {
        // More texts than are kept: the rest are counted.
        win32_child_options o = options({"debug", "a", "b", "c", "d"}, true);
        o.diagnostics_kept = 2;
        win32_child child;
        std::string error;
        if (check(child.start(o, error), "many debugger texts: starts")) {
            child.wait(in_seconds(30));
            const std::vector<std::string> texts = child.take_diagnostics();
            check(texts.size() == 2 && texts[0] == "a" && texts[1] == "b", "many debugger texts: the first kept");
            check_number(child.diagnostics_dropped(), 2, "many debugger texts: the rest counted");
        }
    }
    {
        // Not a debuggee: no texts arrive, and the child runs as usual.
        win32_child child;
        std::string error;
        if (check(child.start(options({"debug", "unseen"}, false), error), "texts without the debugger: starts")) {
            check_text(child.wait(in_seconds(30)).describe(), "exited with code 0", "texts without the debugger: exited");
            check(child.take_diagnostics().empty(), "texts without the debugger: none kept");
        }
    }
}

// The pieces together, as a relay uses them: a child that loads the MSVC-ABI
// probe and calls it through the bridge, run as the debuggee. What the
// module writes to the debugger channel, and a crash or a hang in its code,
// reach the parent.
void module_in_child() {
    struct module_case {
        const char* name;
        int32_t kind;
        const char* text;
        double limit;
        const char* verdict;
        std::vector<std::string> diagnostics;
    };
    const module_case cases[] = {
        {"writes a debugger text", 6, "probe: a diagnostic\n", 30, "exited with code 0", {"probe: a diagnostic\n"}},
        {"crashes", 100, nullptr, 30, "crashed: STATUS_ACCESS_VIOLATION (0xC0000005, access violation)", {}},
        {"hangs", 101, nullptr, 1, "timed out", {}},
    };
    for (const module_case& c : cases) {
        const std::string name = std::string("module in a child ") + c.name;
        std::vector<std::string> arguments = {"module", modules + "\\vorn_msvc_probe.dll", std::to_string(c.kind)};
        if (c.text != nullptr) arguments.push_back(c.text);
        win32_child child;
        std::string error;
        if (!check(child.start(options(arguments, true), error), name + ": starts")) continue;
        check_text(child.wait(in_seconds(c.limit)).describe(), c.verdict, name + ": verdict");
        const std::vector<std::string> texts = child.take_diagnostics();
        check(texts == c.diagnostics, name + ": the module's debugger texts");
        check_text(child.take_errors(), "", name + ": nothing on standard error");
    }
}

void pipes() {
    {
        // The C runtime of the child splits the command line back into the arguments.
        const std::vector<std::string> arguments = {"plain", "two words", "", "quote\"inside", "trailing\\",
                                                    "back\\\\slash\\\"q", "tab\tx", "C:\\Program Files\\"};
        std::vector<std::string> all = {"echo"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        win32_child child;
        std::string error;
        if (check(child.start(options(all, false), error), "arguments: starts")) {
            child.wait(in_seconds(30));
            std::string expected;
            for (const std::string& a : arguments) expected += "<" + a + ">\n";
            std::string out = child.take_output();
            std::string unix_lines;
            for (char c : out) {
                if (c != '\r') unix_lines += c;
            }
            check_text(unix_lines, expected, "arguments: each arrives as given");
        }
    }
    {
        // Input and output both ways while the child runs, then end of input.
        win32_child child;
        std::string error;
        if (check(child.start(options({"cat"}, false), error), "cat: starts")) {
            check(child.write_input("hello\n", 6), "cat: input queued");
            std::string got;
            while (got.size() < 6 && child.read_output(got, in_seconds(30))) {
            }
            check_text(got, "hello\n", "cat: the child answered while running");
            child.write_input("world", 5);
            child.close_input();
            check_text(child.wait(in_seconds(30)).describe(), "exited with code 0", "cat: ends at the end of its input");
            check_text(child.take_output(), "world", "cat: the rest of the output");
            check(!child.write_input("late", 4), "cat: input after the end is refused");
        }
    }
    {
        // Output beyond the bound is counted, and the child is never blocked by it.
        win32_child_options o = options({"flood", "3145728"}, false);
        o.output_limit = 1u << 20;
        win32_child child;
        std::string error;
        if (check(child.start(o, error), "flood: starts")) {
            check_text(child.wait(in_seconds(60)).describe(), "exited with code 0", "flood: the child finished");
            check_number(child.take_output().size(), 1u << 20, "flood: the bound is kept");
            check_number(child.output_dropped(), 2u << 20, "flood: the rest is counted");
        }
    }
    {
        win32_child child;
        std::string error;
        win32_child_options o;
        o.program = "C:\\no\\such\\program.exe";
        check(!child.start(o, error), "missing program: not started");
        check(error.find("C:\\no\\such\\program.exe: cannot be started: ") == 0, "missing program: says which and why (" + error + ")");
    }
}

void module_loading() {
    struct load_case {
        std::string file;
        win32_module::status expected;
        std::string error_start;
    };
    const load_case cases[] = {
        {modules + "\\vorn_msvc_probe.dll", win32_module::loaded, ""},
        {modules + "\\lock.dll", win32_module::loaded, ""},
        {modules + "\\vorn_string.dll", win32_module::no_factory,
         modules + "\\vorn_string.dll: no export load_vorn_client_script"},
        {modules + "\\no_such_module.dll", win32_module::not_loaded, modules + "\\no_such_module.dll: cannot be loaded: "},
        {child_program, win32_module::no_factory, child_program + ": no export load_vorn_client_script"},
        {modules + "\\" + std::string(300, 'm') + ".dll", win32_module::not_loaded, modules + "\\mmm"},
    };
    for (const load_case& c : cases) {
        win32_module module;
        const win32_module::status got = module.load(c.file);
        check_number(got, c.expected, "load " + c.file + " (" + module.error() + ")");
        check(module.error().compare(0, c.error_start.size(), c.error_start) == 0, "load " + c.file + ": its error");
        check((module.factory() != nullptr) == (c.expected == win32_module::loaded), "load " + c.file + ": factory");
    }
    // A relative path: lock.dll's string library is still found beside it,
    // not beside this program (whose folder holds no vorn_string.dll).
    char saved[MAX_PATH];
    const DWORD n = GetCurrentDirectoryA(sizeof saved, saved);
    if (check(n > 0 && n < sizeof saved && SetCurrentDirectoryA((modules + "\\..").c_str()), "relative path: into the folder above")) {
        win32_module module;
        const win32_module::status got = module.load("bin\\lock.dll");
        check_number(got, win32_module::loaded, "relative path bin\\lock.dll (" + module.error() + ")");
        SetCurrentDirectoryA(saved);
    }
}

void status_names() {
    const std::pair<uint32_t, const char*> cases[] = {
        {0xC0000005u, "STATUS_ACCESS_VIOLATION (0xC0000005, access violation)"},
        {0xC00000FDu, "STATUS_STACK_OVERFLOW (0xC00000FD, stack overflow)"},
        {0xC0000409u, "STATUS_STACK_BUFFER_OVERRUN (0xC0000409, stack buffer overrun (fail fast))"},
        {0xE0000001u, "exception 0xE0000001"},
    };
    for (const auto& c : cases) check_text(describe_nt_status(c.first), c.second, "status name of " + std::string(c.second));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: vorn_win32_platform_test CHILD.exe MODULES_FOLDER\n0 passed, 1 failed\n");
        return 2;
    }
    child_program = argv[1];
    modules = argv[2];
    status_names();
    verdicts();
    helpers();
    debugger_texts();
    module_in_child();
    pipes();
    module_loading();
    return summary();
}
