/*
 * Fills in function, source file and line for stack frames that arrive as a module and an offset.
 * name_frames maps each module to a file on this side, groups the frames by that file and runs
 * llvm-symbolizer once per file for the addresses not already remembered. The answers carry no
 * frame identity, so they are matched to frames purely by order. A frame that gets no answer keeps
 * what it held before. The remembered names are shared by the whole process under named_lock.
 */
#include "relay/stack_symbolizer.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "isolation/child_process.h"

namespace vorn_host {
namespace relay {

namespace {

// What the symbolizer may write and how long it may take, for one stack.
constexpr size_t output_limit = 1u << 20;
constexpr int symbolizer_seconds = 20;

bool is_program(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The cast to unsigned char matters: tolower is undefined for a negative char, which a byte above
// 127 can be.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file vorn-host reads for a frame's module: the module itself or a
// file in its folder; empty for any other.
std::string file_here(const std::string& module, const symbolizer_settings& s) {
    if (module.empty()) return std::string();
    // The system's own libraries (the C library a module called into).
    if (!s.windows && module.find("/../") == std::string::npos) {
        for (const char* system : {"/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/"}) {
            // A system library is read at the path the child reported, not looked up beside
            // module_here.
            if (module.compare(0, std::char_traits<char>::length(system), system) == 0) return is_file(module) ? module : std::string();
        }
    }
    const std::string folder = folder_of(module);
    const std::string loaded = folder_of(s.module_in_child);
    // The folder is compared as the child sees it, then swapped for the one seen here: with
    // module_in_child "/in/a.so" and module_here "/out/a.so", a frame in "/in/b.so" is read from
    // "/out/b.so".
    const bool same = s.windows ? lower(folder) == lower(loaded) : folder == loaded;
    if (!same) return std::string();
    const std::string name = module_base_name(module);
    if (name.empty() || name == "." || name == "..") return std::string();
    const std::string here_folder = folder_of(s.module_here);
    const std::string path = (here_folder.empty() ? std::string(".") : here_folder) + "/" + name;
    if (is_file(path)) return path;
    // A Windows name may differ in case from the file's.
    if (s.windows && lower(name) == lower(module_base_name(s.module_here))) return s.module_here;
    return std::string();
}

std::string hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Runs the symbolizer on one file's addresses; its standard output, or
// empty when it did not run.
std::string run_symbolizer(const std::string& program, const std::string& file, const std::vector<uint64_t>& addresses,
                           bool relative) {
    // read_symbolizer_output depends on these options: without inlined frames, each address gives
    // exactly one function line and one place line.
    std::vector<std::string> args{"--obj=" + file, "--functions=linkage", "--demangle", "--no-inlines",
                                  "--output-style=LLVM"};
    // Windows offsets count from the image's base, which this option tells the symbolizer. ELF
    // offsets already have the load address subtracted and match the file's own addresses.
    if (relative) args.push_back("--relative-address");
    for (uint64_t a : addresses) args.push_back(hex(a));
    std::string why;
    piped_child child = start_piped_child(program, args, why, true);
    if (!child.process) return std::string();
    std::string out;
    // Set once before the loop, so the limit covers the whole run and not each read.
    const auto deadline = child_process::clock::now() + std::chrono::seconds(symbolizer_seconds);
    uint8_t buffer[16384];
    // The size is checked before a read, so the result can pass output_limit by up to nearly one
    // buffer.
    while (out.size() < output_limit) {
        size_t got = 0;
        const byte_pipe::result r = child.pipe->read(buffer, sizeof buffer, got, &deadline);
        // The end of the output, a failure and the deadline all stop here; what came before is
        // still returned and parsed.
        if (r != byte_pipe::result::done) break;
        out.append(reinterpret_cast<const char*>(buffer), got);
    }
    child.process->end_group();
    return out;
}

// Frames named before, by file (and its size and time) and address: a run
// that crashes the same way again (a random run's reduction plays many)
// names them once.
struct named {
    std::string function, file;
    int line = 0;
};
std::mutex named_lock;
std::map<std::pair<std::string, uint64_t>, named> named_frames;
constexpr size_t named_limit = 4096;

// Becomes part of the key in named_frames: a 5120-byte file modified at second 77 gives
// "@5120@77". A rebuilt module thus gets new keys instead of its old names.
std::string file_version(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::string();
    return "@" + std::to_string(static_cast<long long>(st.st_size)) + "@" + std::to_string(static_cast<long long>(st.st_mtime));
}

bool named_before(const std::string& file, uint64_t address, stack_frame& f) {
    std::lock_guard<std::mutex> hold(named_lock);
    const auto it = named_frames.find({file, address});
    if (it == named_frames.end()) return false;
    f.function = it->second.function;
    f.file = it->second.file;
    f.line = it->second.line;
    return true;
}

void remember(const std::string& file, uint64_t address, const stack_frame& f) {
    std::lock_guard<std::mutex> hold(named_lock);
    // The whole map is dropped at 4096 entries, rather than the oldest ones; later stacks fill it
    // again.
    if (named_frames.size() >= named_limit) named_frames.clear();
    named_frames[{file, address}] = named{f.function, f.file, f.line};
}

}  // namespace

std::string find_symbolizer() {
    if (const char* chosen = std::getenv("VORN_SYMBOLIZER")) {
        if (is_program(chosen)) return chosen;
    }
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    // The first name is tried in every PATH folder before the second name is tried in any.
    for (const char* name : {"llvm-symbolizer", "llvm-symbolizer-14"}) {
        std::string dirs = path;
        size_t at = 0;
        // The <= lets a trailing empty entry count: for "/a:" the second pass starts at 3, the
        // string's size, and looks in the current folder.
        while (at <= dirs.size()) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            const std::string dir = dirs.substr(at, end - at);
            const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
            if (is_program(candidate)) return candidate;
            at = end + 1;
        }
    }
    return std::string();
}

void read_symbolizer_output(const std::string& output, std::vector<stack_frame*>& frames) {
    size_t at = 0;
    auto next_line = [&](std::string& line) {
        if (at >= output.size()) return false;
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        line = output.substr(at, end - at);
        at = end + 1;
        return true;
    };
    for (stack_frame* f : frames) {
        std::string function, place, blank;
        // Blank lines between the answers.
        do {
            if (!next_line(function)) return;
        } while (function.empty());
        if (!next_line(place)) return;
        if (function != "??") f->function = function;
        // "file:line:column"; "??:0:0" when not known.
        const size_t column = place.rfind(':');
        // Searching from the right keeps colons in the path, as in "C:\a.cpp:12:5". For
        // "a.cpp:12:5" column is 8 and line is 5, giving "a.cpp" and 12. With column 0, column - 1
        // would wrap round.
        const size_t line = column == std::string::npos || column == 0 ? std::string::npos : place.rfind(':', column - 1);
        if (line == std::string::npos) continue;
        const std::string file = place.substr(0, line);
        const int number = std::atoi(place.substr(line + 1, column - line - 1).c_str());
        if (file != "??" && number > 0) {
            f->file = file;
            f->line = number;
        }
    }
}

void name_frames(std::vector<stack_frame>& stack, const symbolizer_settings& s) {
    // The frames by the file that names them.
    std::map<std::string, std::vector<size_t>> by_file;
    // Indexes are kept, not pointers, because the address step below must know which frame is the
    // innermost, index 0.
    for (size_t i = 0; i < stack.size(); ++i) {
        const std::string file = file_here(stack[i].module, s);
        if (!file.empty()) by_file[file].push_back(i);
    }
    if (by_file.empty()) return;
    const std::string program = find_symbolizer();
    if (program.empty()) {
        static std::once_flag told;
        std::call_once(told, [] {
            std::fprintf(stderr, "vorn-host: no llvm-symbolizer found (on PATH or as VORN_SYMBOLIZER): stacks show module offsets\n");
        });
        return;
    }
    for (const auto& one : by_file) {
        const std::string version = file_version(one.first);
        std::vector<uint64_t> addresses;
        std::vector<stack_frame*> frames;
        for (size_t i : one.second) {
            // A caller's frame holds the address its call returns to: the
            // call itself is the byte before.
            const uint64_t address = i == 0 || stack[i].offset == 0 ? stack[i].offset : stack[i].offset - 1;
            // The adjusted address is also the key, while the frame's own offset stays as it was.
            // Skipping before both push_backs keeps addresses and frames parallel, as the parsing
            // and remembering below need.
            if (named_before(one.first + version, address, stack[i])) continue;
            addresses.push_back(address);
            frames.push_back(&stack[i]);
        }
        if (frames.empty()) continue;
        read_symbolizer_output(run_symbolizer(program, one.first, addresses, s.windows), frames);
        for (size_t k = 0; k < frames.size(); ++k) remember(one.first + version, addresses[k], *frames[k]);
    }
}

}  // namespace relay
}  // namespace vorn_host
