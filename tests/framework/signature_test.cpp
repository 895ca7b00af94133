// The library signature and the C++-runtime-free link, checked on a built
// component module (sig_probe).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "recording_host.h"

#ifndef VORN_SIG_PROBE
#error "VORN_SIG_PROBE must name the built sig_probe module"
#endif

namespace {

const char signaturePrefix[] =
    "VORN_SIG,name=vorn_script_helper,type=LIB,version=4.8.6.0,date=16/06/2017,author=";

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command and returns its standard output; nullopt when it failed.
std::optional<std::string> run(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

TEST(Signature, IsInTheBuiltModuleWithAnAuthor) {
    const std::string bytes = fileBytes(VORN_SIG_PROBE);
    ASSERT_FALSE(bytes.empty()) << VORN_SIG_PROBE;
    const std::size_t at = bytes.find(signaturePrefix);
    ASSERT_NE(at, std::string::npos);
    // One record, NUL-terminated, with a non-empty author after the prefix.
    const std::string record(bytes.c_str() + at);
    EXPECT_GT(record.size(), sizeof signaturePrefix - 1);
    EXPECT_EQ(bytes.find(signaturePrefix, at + 1), std::string::npos);
}

TEST(Signature, SurvivesStripping) {
    const std::string stripped = testing::TempDir() + "sig_probe_stripped.so";
    if (!run("strip --strip-all -o '" + stripped + "' '" VORN_SIG_PROBE "'"))
        GTEST_SKIP() << "no strip on this system";
    const std::string bytes = fileBytes(stripped);
    std::remove(stripped.c_str());
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.find(signaturePrefix), std::string::npos);
}

TEST(ComponentModule, NeedsNoCxxRuntime) {
    const std::optional<std::string> dynamic = run("readelf -d -W '" VORN_SIG_PROBE "'");
    if (!dynamic) GTEST_SKIP() << "no readelf on this system";
    EXPECT_NE(dynamic->find("(NEEDED)"), std::string::npos) << *dynamic;
    EXPECT_EQ(dynamic->find("libstdc++"), std::string::npos) << *dynamic;
    EXPECT_EQ(dynamic->find("libc++"), std::string::npos) << *dynamic;

    // Every symbol the module imports comes from the C library or the string
    // library: no operator new, no __cxa_*, no personality routine, no
    // typeinfo. (The _ITM_ and __gmon_start__ references come with the C
    // start files and stay unresolved.)
    const std::optional<std::string> imported =
        run("nm -D --undefined-only '" VORN_SIG_PROBE "' | awk '{print $2}'");
    ASSERT_TRUE(imported);
    std::istringstream lines(*imported);
    std::string symbol;
    int count = 0;
    while (std::getline(lines, symbol)) {
        ++count;
        const bool fromC = symbol.find("@GLIBC_") != std::string::npos;
        const bool fromStrings = symbol.find("11vorn_string") != std::string::npos ||
                                 symbol.find("15vorn_stringlist") != std::string::npos;
        const bool startFiles = symbol == "_ITM_deregisterTMCloneTable" ||
                                symbol == "_ITM_registerTMCloneTable" || symbol == "__gmon_start__";
#if defined(VORN_TEST_SANITIZED)
        // Under sanitizers the instrumentation calls its runtime, and the C
        // functions it intercepts resolve there unversioned; C++ runtime
        // symbols (operator new, __cxa_*, personality, typeinfo) still must
        // not appear.
        const bool sanitizer = symbol.rfind("__asan_", 0) == 0 || symbol.rfind("__ubsan_", 0) == 0 ||
                               (symbol.rfind("_Z", 0) != 0 && symbol.rfind("__cxa_", 0) != 0 &&
                                symbol.find("personality") == std::string::npos);
        EXPECT_TRUE(fromC || fromStrings || startFiles || sanitizer) << "imports " << symbol;
#else
        EXPECT_TRUE(fromC || fromStrings || startFiles) << "imports " << symbol;
#endif
        EXPECT_EQ(symbol.find("GLIBCXX"), std::string::npos) << symbol;
        EXPECT_EQ(symbol.find("CXXABI"), std::string::npos) << symbol;
    }
    EXPECT_GT(count, 0);
}

TEST(ComponentModule, ExportsOnlyTheFactory) {
    const std::optional<std::string> exported =
        run("nm -D --defined-only '" VORN_SIG_PROBE "' | awk '{print $3}'");
    if (!exported) GTEST_SKIP() << "no nm on this system";
    EXPECT_EQ(*exported, "load_vorn_client_script\n");
}

TEST(ComponentModule, LoadsAndRunsThroughTheFactory) {
    void* module = dlopen(VORN_SIG_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using factory = vorn_client_callback* (*)(vorn_client_callback*, const char*);
    const auto load = reinterpret_cast<factory>(dlsym(module, "load_vorn_client_script"));
    ASSERT_NE(load, nullptr);
    {
        vorn_test::recording_host host;
        vorn_client_callback* script = load(&host, "D:/pnl");
        ASSERT_NE(script, nullptr);
        host.attach(script);
        EXPECT_EQ(host.command("instance=main"), std::optional<std::string>("instance"));
        EXPECT_TRUE(host.sent().empty());
        delete script;
        EXPECT_EQ(host.sent(), std::vector<std::string>{"AS"});
    }
    dlclose(module);
}

}  // namespace
