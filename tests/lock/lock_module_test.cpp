// The built lock module file: what a scenario run does not look at (its
// exports, its imports, its version facts and signature) and two scripts of
// one loaded module side by side. Its roads are scenarios, played by vorn-host
// (tests/scenarios/lock/, examples/lock/).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "recording_host.h"
#include "vorn_factory.h"

namespace {

using vorn_test::recording_host;

// Returns what the shell command writes to standard output. A pipe that cannot be opened gives an
// empty string and the exit status is dropped, so callers must judge the text itself.
std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) out.append(chunk, n);
    return out;
}

std::string fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the module afresh for each test, so factory_ and whatever it creates are usable only until
// TearDown closes the library.
class LockModule : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every function at load, so an unresolved one fails here with dlerror's
        // text, not at a later call.
        handle_ = dlopen(LOCK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        factory_ = reinterpret_cast<vorn_factory_fn>(dlsym(handle_, VORN_FACTORY_NAME));
        ASSERT_NE(factory_, nullptr) << "factory not exported under its bare name";
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when handle_ may still be null.
        if (handle_ != nullptr) dlclose(handle_);
    }

    void* handle_ = nullptr;
    vorn_factory_fn factory_ = nullptr;
};

// Two scripts of one loaded module keep their own instance and index (a
// scenario run creates one script at a time).
TEST_F(LockModule, ScriptsAreIndependent) {
    recording_host a, b;
    a.reply("SD 'A'", "1");
    b.reply("SD 'B'", "2");
    vorn_client_callback* first = factory_(&a, "");
    vorn_client_callback* second = factory_(&b, "");
    a.attach(first);
    b.attach(second);
    a.command("instance=A");
    b.command("instance=B");
    a.command("index=3");
    b.command("index=4");
    a.button("1", "");
    b.button("1", "");
    // The 1 is host a's reply to SD 'A' and the 3 its index; b must show 2 and 4. State shared by
    // the scripts would mix these numbers.
    EXPECT_EQ(a.last(), "IW 1 '1' 3 0");
    EXPECT_EQ(b.last(), "IW 2 '1' 4 0");
    // Both scripts go before the test body ends: their code lives in the library that TearDown
    // closes, and their hosts are locals of this test.
    delete first;
    delete second;
}

TEST(LockModuleFile, ExportsOnlyTheFactory) {
    const std::string symbols =
        run(std::string("nm -D --defined-only ") + LOCK_MODULE_PATH + " | awk '{print $3}'");
    // An exact match, newline included, so one more exported symbol fails the test.
    EXPECT_EQ(symbols, "load_vorn_client_script\n");
}

TEST(LockModuleFile, NeedsNoCxxRuntime) {
    const std::string dynamic = run(std::string("readelf -d ") + LOCK_MODULE_PATH);
    // Without this check, empty output from readelf would satisfy the two absence checks below.
    ASSERT_NE(dynamic.find("NEEDED"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libstdc++"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libgcc_s"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("$ORIGIN"), std::string::npos) << "the string library is found beside the module";
}

TEST(LockModuleFile, CarriesVersionFacts) {
    const std::string record = run(std::string("readelf -p .vorn_version ") + LOCK_MODULE_PATH);
    for (const char* fact : {"Language=0809 English (United Kingdom)", "InternalName=lock",
                             "OriginalFilename=lock.so", "FileDescription=Core: Router Lock Button",
                             "FileVersion=1, 0, 0, 1", "ProductVersion=1, 0, 0, 1"}) {
        EXPECT_NE(record.find(fact), std::string::npos) << fact << "\n" << record;
    }
}

TEST(LockModuleFile, CarriesTheFrameworkSignature) {
    const std::string bytes = fileBytes(LOCK_MODULE_PATH);
    EXPECT_NE(bytes.find("VORN_SIG,name=vorn_script_helper,type=LIB,version=4.8.6.0,"
                         "date=16/06/2017,author="),
              std::string::npos);
}

}  // namespace
