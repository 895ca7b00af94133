// The string library is loaded into hosts that bring no C++ runtime: the built
// shared library must need nothing beyond the C runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#ifndef VORN_STRING_LIBRARY_PATH
#error "VORN_STRING_LIBRARY_PATH must name the built string library"
#endif

namespace {

#if !defined(__linux__) || !defined(__ELF__)
#define VORN_TEST_SKIP_REASON "not an ELF platform"
#elif defined(VORN_TEST_SANITIZED)
#define VORN_TEST_SKIP_REASON "sanitizer runtimes add their own dependencies"
#else

// Runs readelf with options on the library; false when readelf cannot be run.
bool readelf(const std::string& options, std::vector<std::string>& lines) {
    // The single quotes make the path one shell word, and dropping stderr means a missing tool
    // shows up only through the exit status.
    const std::string command = "readelf " + options + " '" VORN_STRING_LIBRARY_PATH "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // popen starts a shell, so it succeeds even without readelf; the shell then exits nonzero.
    // This check covers that case as well as readelf rejecting the file.
    const int status = pclose(pipe);
    if (status != 0) return false;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return true;
}

// With position 0, rfind can match only at the start, so the rest of the text is not searched.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
#endif

TEST(VornStringLinkage, NeedsNoCxxRuntimeLibrary) {
#if defined(VORN_TEST_SKIP_REASON)
    GTEST_SKIP() << VORN_TEST_SKIP_REASON;
#else
    std::vector<std::string> lines;
    if (!readelf("-d -W", lines)) GTEST_SKIP() << "readelf is not available";
    std::vector<std::string> needed;
    for (const std::string& line : lines) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const size_t open = line.find('[');
        // If '[' was not found, the search from npos also gives npos, and the assertion below
        // stops the test before substr uses either.
        const size_t close = line.find(']', open);
        ASSERT_NE(open, std::string::npos) << line;
        // With '[' at 10 and ']' at 20, this takes 9 characters from 11, such as libc.so.6.
        needed.push_back(line.substr(open + 1, close - open - 1));
    }
    // Without this check, output in an unexpected form would leave the list empty and the loop
    // below would pass having tested nothing.
    ASSERT_FALSE(needed.empty()) << "no NEEDED entries read (the C library at least is expected)";
    for (const std::string& library : needed) {
        EXPECT_EQ(library.find("libstdc++"), std::string::npos) << library;
        EXPECT_EQ(library.find("libc++"), std::string::npos) << library;
        EXPECT_EQ(library.find("libgcc_s"), std::string::npos) << library;
    }
#endif
}

TEST(VornStringLinkage, ImportsNoCxxRuntimeSymbols) {
#if defined(VORN_TEST_SKIP_REASON)
    GTEST_SKIP() << VORN_TEST_SKIP_REASON;
#else
    std::vector<std::string> lines;
    if (!readelf("--dyn-syms -W", lines)) GTEST_SKIP() << "readelf is not available";
    // Undefined symbols are what the library takes from elsewhere; the C
    // library provides __cxa_finalize and __cxa_atexit itself.
    int undefined = 0;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        // Num: Value Size Type Bind Vis Ndx Name
        if (f.size() < 8 || f[6] != "UND") continue;
        std::string name = f[7];
        // Cuts a version suffix, so malloc@X compares as malloc; with no '@', npos keeps the whole
        // name.
        name = name.substr(0, name.find('@'));
        ++undefined;
        // _Z starts every mangled C++ name, which includes operator new and the std functions.
        const bool cxxRuntime = startsWith(name, "_Z") || startsWith(name, "__gxx_personality") ||
                                startsWith(name, "_Unwind_") ||
                                (startsWith(name, "__cxa_") && name != "__cxa_finalize" && name != "__cxa_atexit");
        EXPECT_FALSE(cxxRuntime) << name;
    }
    EXPECT_GT(undefined, 0) << "no imported symbols read (malloc at least is expected)";
#endif
}

}  // namespace
