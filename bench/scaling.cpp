// Scaling: each text operation of the component on inputs from 16 bytes to
// 16 MiB, in steps of 16. Every row reports bytes_per_second, ns_per_byte (its
// time per input byte) and allocs (heap allocations per operation). A
// quadratic path shows as an ns_per_byte that grows with the size; a linear
// one stays flat once the fixed cost of a call is spread thin. peak_bytes is
// the most heap an operation held at once; list rows also give items.
//
// The framework's parsers (parsedCommand, decodeVORNString) are linked in from
// the static framework library; the texts and lists are the shared string
// library's, the very one the loaded modules use.
#include "scaling.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_counter.h"
#include "decodeVORNString.h"
#include "parsedCommand.h"
#include "vorn_string.h"
#include "vorn_stringlist.h"

namespace vorn_bench {

namespace {

const std::int64_t kSmallest = 16;
const std::int64_t kLargest = std::int64_t{16} << 20;

// A filler of length bytes cycling through pattern.
std::string filler(std::size_t length, const char* pattern) {
    std::string out;
    out.reserve(length);
    const std::string p(pattern);
    while (out.size() < length) out += p;
    out.resize(length);
    return out;
}

// Minor page faults of this thread so far.
long pageFaults() {
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The loop every row runs: op once per iteration, its allocations and page
// faults counted, its time per input byte measured on the wall clock.
template <class Op>
void measure(benchmark::State& state, std::size_t bytes, Op&& op) {
    const long faultsBefore = pageFaults();
    const auto start = std::chrono::steady_clock::now();
    allocationsStart();
    for (auto _ : state) op();
    const std::uint64_t allocations = allocationsStop();
    const auto stop = std::chrono::steady_clock::now();
    const long faults = pageFaults() - faultsBefore;
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["ns_per_byte"] = ns / (iterations * static_cast<double>(bytes));
    state.counters["allocs"] = static_cast<double>(allocations) / iterations;
    state.counters["faults"] = static_cast<double>(faults) / iterations;
    state.counters["peak_bytes"] = static_cast<double>(peakBytes());
}

std::size_t size(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

// The reference: what one copy of the input costs at this size, in the same
// allocator (malloc, memcpy, free), whatever the component does.
void copyReference(benchmark::State& state) {
    const std::string text = filler(size(state), "reference");
    measure(state, text.size(), [&] {
        char* copy = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(copy, text.c_str(), text.size() + 1);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    });
}

// A command with no "." or "=": the parser copies it and scans every byte.
void parseCommand(benchmark::State& state) {
    const std::string text = filler(size(state), "instance");
    measure(state, text.size(), [&] {
        parsedCommand command;
        command.build(text.c_str());
        benchmark::DoNotOptimize(command.name);
        command.release();
    });
}

// An SD-style reply: 12, one quoted token holding blanks to the end, 0.
void decodeReply(benchmark::State& state) {
    const std::size_t n = size(state);
    const std::string text = "12 '" + filler(n - 7, "abc def ") + "' 0";
    measure(state, text.size(), [&] {
        const decodeVORNString tokens(text.c_str(), '\'');
        benchmark::DoNotOptimize(tokens.tokens[2]);
        if (tokens.count != 3)
            state.SkipWithError("decoded the wrong number of tokens");
    });
}

// A format with one %1 in the middle, filled with a short value.
void argFill(benchmark::State& state) {
    const std::size_t n = size(state);
    const std::string half = filler(n / 2 - 1, "IW x '");
    const vorn_string format((half + "%1" + filler(n - half.size() - 2, "' y z")).c_str());
    const vorn_string value("12");
    measure(state, format.length(), [&] {
        const vorn_string filled = format.arg(value);
        benchmark::DoNotOptimize(filled.c_str());
    });
}

// key=value split at the "=" in the middle.
void splitAtEquals(benchmark::State& state) {
    const std::size_t n = size(state);
    const std::string left = filler(n / 2, "property");
    const vorn_string text((left + "=" + filler(n - left.size() - 1, "value")).c_str());
    measure(state, text.length(), [&] {
        vorn_string l;
        vorn_string r;
        text.split('=', l, r);
        benchmark::DoNotOptimize(r.c_str());
    });
}

// A text grown by += of 16-byte pieces.
void appendChain(benchmark::State& state) {
    const std::size_t n = size(state);
    const vorn_string piece("0123456789abcdef");
    const std::size_t pieces = n / piece.length();
    measure(state, pieces * piece.length(), [&] {
        vorn_string text;
        for (std::size_t i = 0; i < pieces; ++i) text += piece;
        benchmark::DoNotOptimize(text.c_str());
    });
}

// The shape of a command text: plain texts and four arguments joined by +.
void concatExpression(benchmark::State& state) {
    const std::size_t n = size(state);
    const std::size_t each = n > 12 + 4 ? (n - 12) / 4 : 1;
    const vorn_string a(filler(each, "statesheet").c_str());
    const vorn_string b(filler(each, "dest_locked").c_str());
    const vorn_string c(filler(each, "1").c_str());
    const vorn_string d(filler(each, "2").c_str());
    const std::size_t total = 12 + 4 * each;
    measure(state, total, [&] {
        const vorn_string text = "TP '" + a + "=" + b + "' '" + c + "' '" + d + "'";
        benchmark::DoNotOptimize(text.c_str());
        if (text.length() != total)
            state.SkipWithError("wrong length");
    });
}

// A reply listing 15-character control ids separated by ",".
std::string controlList(std::size_t n) {
    std::string text;
    text.reserve(n);
    char item[32];
    for (unsigned i = 0; text.size() + 16 <= n; ++i) {
        std::snprintf(item, sizeof item, "alm_%011u,", i);
        text += item;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

void listFromText(benchmark::State& state) {
    const std::string text = controlList(size(state));
    const unsigned items = static_cast<unsigned>((text.size() + 1) / 16);
    measure(state, text.size(), [&] {
        const vorn_stringlist list(text.c_str(), ',');
        benchmark::DoNotOptimize(list.count());
        if (list.count() != items)
            state.SkipWithError("wrong item count");
    });
    state.counters["items"] = items;
}

// An XI reply of nothing but commas: n bytes, n + 1 empty items.
void listFromCommas(benchmark::State& state) {
    const std::string text(size(state), ',');
    measure(state, text.size(), [&] {
        const vorn_stringlist list(text.c_str(), ',');
        benchmark::DoNotOptimize(list.count());
        if (list.count() != text.size() + 1)
            state.SkipWithError("wrong item count");
    });
    state.counters["items"] = static_cast<double>(text.size() + 1);
}

void listAppend(benchmark::State& state) {
    const std::size_t items = size(state) / 16;
    const vorn_string item("alm_00000000000");
    measure(state, items * 16, [&] {
        vorn_stringlist list;
        for (std::size_t i = 0; i < items; ++i) list.append(item);
        benchmark::DoNotOptimize(list.count());
    });
    state.counters["items"] = static_cast<double>(items);
}

void registerOne(const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)
        ->RangeMultiplier(16)
        ->Range(kSmallest, kLargest)
        ->MinTime(0.25)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

void registerScaling() {
    registerOne("scale/copy_reference", copyReference);
    registerOne("scale/parse_command", parseCommand);
    registerOne("scale/decode_reply", decodeReply);
    registerOne("scale/arg", argFill);
    registerOne("scale/split", splitAtEquals);
    registerOne("scale/append_chain", appendChain);
    registerOne("scale/concat_expression", concatExpression);
    registerOne("scale/list_from_text", listFromText);
    registerOne("scale/list_from_commas", listFromCommas);
    registerOne("scale/list_append", listAppend);
}

}  // namespace vorn_bench
