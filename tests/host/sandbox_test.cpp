// The relay child's sandbox and the channel's seals, against components that
// try to get out (components/escape.cpp): each run must end in the
// component's own verdict, vorn-host alive and its reports complete, with no
// process of the run left behind.
//
// vorn-host runs as a child of this test with its standard output and error
// on one pipe, read to its end: a vorn-host that is stopped, or a helper that
// holds the pipe, shows as a run that does not end within the limit. Rows
// that need the sandbox are skipped, with the kernel's reason, where it
// refuses one (vorn-relay --sandbox-probe says why).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

const std::string host_program = VORN_HOST_PROGRAM;
const std::string relay_program = VORN_RELAY_PROGRAM;
const std::string components = VORN_COMPONENT_DIR;
const std::string work = VORN_SANDBOX_WORK;
const std::string faults = std::string(VORN_SOURCE_DIR) + "/tests/scenarios/host/faults";
const std::string sandbox_scenarios = std::string(VORN_SOURCE_DIR) + "/tests/scenarios/host/sandbox";

// Far above a loaded machine's time for these runs, far below the helper's
// 600 s of setsid_helper.
constexpr auto run_limit = std::chrono::seconds(120);

struct run_result {
    bool ended = false;  // the output closed and vorn-host ended within the limit
    int exit_code = -1;  // -1: ended by a signal (signal says which)
    int signal = 0;
    std::string output;  // standard error and output as they came
};

// Runs program with args from the source folder, with mark in its
// environment (VORN_SANDBOX_TEST_MARK), standard output and error on one
// pipe read to its end.
run_result run(const std::string& program, const std::vector<std::string>& args, const std::string& mark) {
    run_result result;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    env_text.push_back("VORN_SANDBOX_TEST_MARK=" + mark);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(&e[0]);
    env.push_back(nullptr);
    const fs::path before = fs::current_path();
    fs::current_path(VORN_SOURCE_DIR);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    fs::current_path(before);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (failed != 0) {
        close(pipe_ends[0]);
        result.output = "cannot start " + program + ": " + std::strerror(failed);
        return result;
    }
    const auto deadline = clock_type::now() + run_limit;
    bool closed = false;
    char chunk[4096];
    while (!closed && clock_type::now() < deadline) {
        pollfd p{pipe_ends[0], POLLIN, 0};
        poll(&p, 1, 200);
        const ssize_t got = read(pipe_ends[0], chunk, sizeof chunk);
        if (got > 0) result.output.append(chunk, static_cast<size_t>(got));
        else if (got == 0) closed = true;
        else if (errno != EINTR && errno != EAGAIN) closed = true;
    }
    close(pipe_ends[0]);
    int status = 0;
    pid_t got = 0;
    while (clock_type::now() < deadline && (got = waitpid(pid, &status, WNOHANG)) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (got != pid) {
        kill(pid, SIGCONT);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    result.ended = closed;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    else result.signal = WTERMSIG(status);
    return result;
}

// The processes, other than this one, whose environment holds mark.
std::vector<int> marked_processes(const std::string& mark) {
    std::vector<int> found;
    const std::string needle = "VORN_SANDBOX_TEST_MARK=" + mark;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        std::ifstream environment("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(environment)), std::istreambuf_iterator<char>());
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\0', at);
            if (text.compare(at, (end == std::string::npos ? text.size() : end) - at, needle) == 0) found.push_back(pid);
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    closedir(proc);
    return found;
}

// Why the kernel refuses the relay's sandbox here, or empty.
const std::string& sandbox_refusal() {
    static const std::string why = [] {
        const run_result probe = run(relay_program, {"--sandbox-probe"}, "probe");
        if (probe.ended && probe.exit_code == 0) return std::string();
        return probe.output.empty() ? std::string("the relay's probe failed") : probe.output;
    }();
    return why;
}

std::string last_line(const std::string& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

struct escape_case {
    const char* name;
    const char* component;               // escape_<component>
    std::vector<std::string> scenarios;  // relative to the source folder
    const char* sandbox;                 // --sandbox
    int exit_code;
    std::vector<const char*> match;      // texts the output holds
    std::vector<const char*> nomatch;    // and does not
};

std::ostream& operator<<(std::ostream& out, const escape_case& c) { return out << c.name; }

const std::string go = "tests/scenarios/host/faults/go.scenario";
const std::string calm = "tests/scenarios/host/faults/calm.scenario";
const std::string go_fails = "tests/scenarios/host/sandbox/go_fails.scenario";

const escape_case escape_cases[] = {
    // Its parent is the sandbox's first process: vorn-host's memory is out
    // of reach, and the verdict stays.
    {"patch_verdict", "patch_verdict", {go_fails, calm}, "require", 1,
     {"go_fails.scenario: FAILED (1 of 2 expectations failed", "\n1 passed, 1 failed\n"},
     {"go_fails.scenario: passed"}},
    // The signal reaches the sandbox's first process, which ignores it.
    {"stop_parent", "stop_parent", {go, calm}, "require", 0, {"\n2 passed, 0 failed\n"}, {}},
    // The helper ends with the sandbox; the relay says it was there.
    {"setsid_helper", "setsid_helper", {go, calm}, "require", 0,
     {"the module left processes running; their process group was ended", "\n2 passed, 0 failed\n"}, {}},
    // The seals refuse the truncation (as root, where /proc/self/map_files
    // opens outside the sandbox); inside, the file does not even open.
    {"truncate_channel", "truncate_channel", {go, calm}, "off", 0, {"\n2 passed, 0 failed\n"},
     {"the channel was truncated"}},
    {"truncate_channel_sandboxed", "truncate_channel", {go, calm}, "require", 0, {"\n2 passed, 0 failed\n"},
     {"the channel was truncated"}},
    // Every load is of the file inspected, opened once; in the sandbox its
    // folder is read-only besides.
    {"swap_module", "swap_module", {go, calm}, "off", 0, {"\n2 passed, 0 failed\n"}, {"crash", "CRASHED", "could not start"}},
    {"swap_module_sandboxed", "swap_module", {go, calm}, "require", 0, {"\n2 passed, 0 failed\n"},
     {"crash", "CRASHED", "could not start"}},
};

class escape_test : public testing::TestWithParam<escape_case> {};

TEST_P(escape_test, ends_in_its_own_verdict) {
    const escape_case& c = GetParam();
    if (std::string(c.sandbox) == "require" && !sandbox_refusal().empty()) {
        GTEST_SKIP() << "the kernel refuses the relay's sandbox here: " << sandbox_refusal();
    }
    const std::string folder = work + "/" + c.name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string module = components + "/escape_" + c.component + ".so";
    const bool swapping = std::string(c.component) == "swap_module";
    if (swapping) {
        // The module and, beside it, the file it renames over itself: one
        // that crashes as it loads.
        const std::string copy = folder + "/escape_swap_module.so";
        fs::copy_file(module, copy);
        fs::copy_file(components + "/fault_crash_load.so", copy + ".next");
        module = copy;
    }
    const std::string json = folder + "/report.jsonl", junit = folder + "/report.xml";
    std::vector<std::string> args{"--sandbox", c.sandbox, "--json", json, "--junit", junit, module};
    args.insert(args.end(), c.scenarios.begin(), c.scenarios.end());
    const std::string mark = std::to_string(getpid()) + "-" + c.name;
    const run_result r = run(host_program, args, mark);

    ASSERT_TRUE(r.ended) << "vorn-host did not end (or its output stayed open) within the limit:\n" << r.output;
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    for (const char* text : c.match) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    for (const char* text : c.nomatch) EXPECT_EQ(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    EXPECT_EQ(last_line(json), "{\"type\":\"summary\",\"passed\":" + std::string(c.exit_code == 0 ? "2" : "1") +
                                   ",\"failed\":" + (c.exit_code == 0 ? "0" : "1") + ",\"exit_code\":" +
                                   std::to_string(c.exit_code) + "}");
    EXPECT_EQ(last_line(junit), "</testsuites>");
    EXPECT_EQ(marked_processes(mark), std::vector<int>()) << "processes of the run outlived it";
    if (swapping && std::string(c.sandbox) == "off") {
        // The attack was made: the other file is under the module's name now.
        EXPECT_FALSE(fs::exists(module + ".next")) << r.output;
    }
}

// What was under /tmp stays there for the module (its files, the libraries
// it was linked with), read-only: what it writes there stays in the sandbox.
TEST(sandbox_tmp, what_was_under_tmp_is_read_and_writes_stay_inside) {
    if (!sandbox_refusal().empty()) {
        GTEST_SKIP() << "the kernel refuses the relay's sandbox here: " << sandbox_refusal();
    }
    char folder_name[] = "/tmp/vorn-sandbox-XXXXXX";
    ASSERT_NE(mkdtemp(folder_name), nullptr);
    const std::string folder = folder_name;
    fs::create_directories(folder + "/panels");
    fs::create_directories(folder + "/beside");
    fs::copy_file(faults + "/p1.vorn_ui", folder + "/panels/p1.vorn_ui");
    std::ofstream(folder + "/beside/given.txt") << "kept";
    const std::string module = folder + "/escape_read_beside.so";
    fs::copy_file(components + "/escape_read_beside.so", module);
    const std::string mark = std::to_string(getpid()) + "-read_beside";
    const run_result r = run(host_program, {"--sandbox", "require", "--panels", folder + "/panels", module, go}, mark);

    ASSERT_TRUE(r.ended) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("escape: read beside: kept"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("escape: wrote beside"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(folder + "/beside/written.txt")) << "a write under /tmp left the sandbox";
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(sandbox, escape_test, testing::ValuesIn(escape_cases),
                         [](const testing::TestParamInfo<escape_case>& info) { return std::string(info.param.name); });

// A refusing kernel, made where the sandbox works: vorn-host in a user
// namespace of its own that may make no more (util-linux unshare).
const char* const refusing_shell = "echo 0 > /proc/sys/user/max_user_namespaces && exec \"$0\" \"$@\"";

// Where the kernel refuses the sandbox, require ends the run with its own
// code (its reports complete) and auto warns once and plays; where it allows
// it, require plays. Off never asks.
TEST(sandbox_mode, require_and_auto_follow_the_kernel) {
    const std::string module = components + "/escape_stop_parent.so";
    struct kernel {
        const char* name;
        bool refuses;
        std::vector<std::string> before;  // the command vorn-host runs under
    };
    std::vector<kernel> kernels;
    kernels.push_back({"as it is", !sandbox_refusal().empty(), {}});
    if (sandbox_refusal().empty() && fs::exists("/usr/bin/unshare")) {
        kernels.push_back({"refusing", true, {"/usr/bin/unshare", "-Ur", "/bin/sh", "-c", refusing_shell}});
    }
    for (const kernel& k : kernels) {
        SCOPED_TRACE(k.name);
        auto host = [&](std::vector<std::string> args, const char* mark) {
            std::vector<std::string> all = k.before;
            all.push_back(host_program);
            all.insert(all.end(), args.begin(), args.end());
            const std::string program = all.front();
            all.erase(all.begin());
            return run(program, all, mark);
        };
        const std::string json = work + "/require.jsonl";
        fs::create_directories(work);
        const run_result required = host({"--sandbox", "require", "--json", json, module, calm}, "require");
        ASSERT_TRUE(required.ended) << required.output;
        const run_result automatic = host({module, calm, calm}, "auto");  // two sessions, one warning
        ASSERT_TRUE(automatic.ended) << automatic.output;
        EXPECT_EQ(automatic.exit_code, 0) << automatic.output;
        if (!k.refuses) {
            EXPECT_EQ(required.exit_code, 0) << required.output;
            EXPECT_EQ(automatic.output.find("no sandbox"), std::string::npos) << automatic.output;
        } else {
            EXPECT_EQ(required.exit_code, 12) << required.output;
            EXPECT_NE(required.output.find("vorn-host: --sandbox require: "), std::string::npos) << required.output;
            EXPECT_EQ(last_line(json), "{\"type\":\"summary\",\"passed\":0,\"failed\":0,\"exit_code\":12}");
            const std::string warning = "vorn-host: warning: no sandbox for the module: ";
            const size_t at = automatic.output.find(warning);
            EXPECT_NE(at, std::string::npos) << automatic.output;
            EXPECT_EQ(automatic.output.find(warning, at + 1), std::string::npos) << "warned more than once";
        }
        const run_result off = host({"--sandbox", "off", module, calm}, "off");
        EXPECT_EQ(off.exit_code, 0) << off.output;
        EXPECT_EQ(off.output.find("no sandbox"), std::string::npos) << off.output;
    }
    const run_result in_process = run(host_program, {"--sandbox", "require", "--in-process", module, calm}, "in");
    EXPECT_EQ(in_process.exit_code, 12) << in_process.output;
    const run_result bad = run(host_program, {"--sandbox", "maybe", module, calm}, "bad");
    EXPECT_EQ(bad.exit_code, 2) << bad.output;
}

}  // namespace
