// The benchmark program: checks that each loaded module and its floor agree,
// runs every benchmark, then weighs the figures against the goals.
//
//   vorn_bench [benchmark flags] [--vorn_markdown=FILE]
//
// --vorn_markdown writes the figure tables (Markdown) to FILE as well.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hot_paths.h"
#include "scaling.h"
#if defined(VORN_BENCH_RELAY_CALLS)
#include "relay_calls.h"
#endif

namespace {

struct figures {
    double cpuNs = 0;  // CPU time per operation
    std::map<std::string, double> counters;

    double counter(const char* name) const {
        auto found = counters.find(name);
        return found != counters.end() ? found->second : -1;
    }
};

// The console reporter, keeping each row's figures for the goals (a median
// row, with --benchmark_repetitions, replaces the single runs).
class keeping_reporter : public benchmark::ConsoleReporter {
  public:
    explicit keeping_reporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the console shows one row per benchmark, its median
        // (the JSON file keeps every run and aggregate).
        std::vector<Run> shown;
        for (const Run& run : runs) {
            const bool repeated = run.repetitions > 1;
            if (run.error_occurred || !repeated ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // Keyed by function and arguments: scale/arg/4096, hot/info_TP/floor.
            const benchmark::BenchmarkName& name = run.run_name;
            figures& f =
                rows[name.args.empty() ? name.function_name : name.function_name + "/" + name.args];
            f.cpuNs =
                run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            f.counters.clear();
            for (const auto& counter : run.counters)
                f.counters[counter.first] = counter.second.value;
        }
    }

    std::map<std::string, figures> rows;
};

const char* const kHotPaths[] = {"button_IW", "info_TP", "instance_SD", "index_CE_TP_IR_IP",
                                 "reply_kind3_release"};
const char* const kScaling[] = {
    "copy_reference", "parse_command",     "decode_reply",   "arg",
    "split",          "append_chain",      "concat_expression", "list_from_text",
    "list_from_commas", "list_append"};
const long kSizes[] = {16, 256, 4096, 65536, 1L << 20, 16L << 20};
const char* const kSizeNames[] = {"16 B", "256 B", "4 KiB", "64 KiB", "1 MiB", "16 MiB"};

// What the goals allow.
const double kMaxToLimit = 3.0;  // every hot path within 3 x its hand-optimised limit
// The kind-3 reply within 1.5 x its floor and its limit, which make the same
// two allocations as the component (the parse's copy and the reply's block)
// and nothing more: what is left between them is the framework's own work.
const double kMaxReplyToBase = 1.5;
// Parsing and decoding at 1 MiB: at least this share of the rate of a plain
// copy (malloc, memcpy, free) measured in the same run.
const double kMinShareOfCopy = 0.25;
// A list of n items from a text of L bytes: at most L + kListBytesPerItem n.
const double kListBytesPerItem = 16;
// Flat: the time per byte relative to the copy reference's at the same size
// grows by at most this factor from one size to the next (64 KiB to 1 MiB, 1
// MiB to 16 MiB). The copy reference carries what the memory system adds past
// the caches; a quadratic path multiplies its time per byte by 16 at each
// step, far more than any cache effect.
const double kMaxRelativeGrowth = 2.0;
// Calls through the relay on one CPU: at most this many times as long as on
// two, where each side has a core of its own.
const double kMaxOneCpuToTwo = 2.0;

std::string scaleName(const char* operation, long size) {
    return std::string("scale/") + operation + "/" + std::to_string(size);
}

const figures* row(const keeping_reporter& reporter, const std::string& name) {
    auto found = reporter.rows.find(name);
    return found != reporter.rows.end() ? &found->second : nullptr;
}

// The time per byte of operation at size relative to the copy reference's at
// the same size; -1 when a row is missing.
double relativeCost(const keeping_reporter& reporter, const char* operation, long size) {
    const figures* op = row(reporter, scaleName(operation, size));
    const figures* copy = row(reporter, scaleName("copy_reference", size));
    if (op == nullptr || copy == nullptr || copy->counter("ns_per_byte") <= 0)
        return -1;
    return op->counter("ns_per_byte") / copy->counter("ns_per_byte");
}

struct goal_line {
    std::string goal;
    std::string measured;
    bool met;
};

std::vector<goal_line> weigh(const keeping_reporter& reporter) {
    std::vector<goal_line> lines;
    char text[200];
    for (const char* path : kHotPaths) {
        if (std::strcmp(path, "reply_kind3_release") == 0)
            continue;  // its own goals, below
        const figures* f = row(reporter, std::string("hot/") + path + "/component");
        if (f == nullptr)
            continue;
        const double ratio = f->counter("ratio_limit");
        std::snprintf(text, sizeof text, "%.2f x limit", ratio);
        lines.push_back(
            {std::string(path) + ": within 3 x its hand-optimised limit", text, ratio <= kMaxToLimit});
    }
    if (const figures* f = row(reporter, "hot/reply_kind3_release/component")) {
        const double ratio = f->counter("ratio_limit");
        std::snprintf(text, sizeof text, "%.2f x limit", ratio);
        lines.push_back({"reply_kind3_release: within 1.5 x its hand-optimised limit, which makes the "
                         "same two allocations",
                         text, ratio <= kMaxReplyToBase});
    }
    for (const char* path : {"button_IW", "info_TP", "index_CE_TP_IR_IP", "instance_SD"}) {
        const figures* f = row(reporter, std::string("hot/") + path + "/component");
        if (f == nullptr)
            continue;
        const double ratio = f->counter("ratio");
        std::snprintf(text, sizeof text, "%.2f x floor", ratio);
        lines.push_back({std::string(path) + ": below its snprintf floor", text, ratio < 1});
    }
    if (const figures* f = row(reporter, "hot/reply_kind3_release/component")) {
        const double ratio = f->counter("ratio");
        std::snprintf(text, sizeof text, "%.2f x floor", ratio);
        lines.push_back({"reply_kind3_release: within 1.5 x its floor, which makes the same two allocations "
                         "(the parse's copy and the reply)",
                         text, ratio <= kMaxReplyToBase});
    }
    // At most the blocks named; the kind-3 reply exactly its two, as its
    // floor and limit, since a reply in a block of its own is the boundary's
    // rule and not a cost to save.
    const struct {
        const char* path;
        double allowed;
        bool exact;
        const char* goal;
    } allocationGoals[] = {
        {"button_IW", 0, false, "button_IW: no heap allocation"},
        {"info_TP", 0, false, "info_TP: no heap allocation"},
        {"index_CE_TP_IR_IP", 1, false, "index_CE_TP_IR_IP: only the parsed command's copy"},
        {"instance_SD", 2, false, "instance_SD: only the parse and the decoder copies"},
        {"reply_kind3_release", 2, true, "reply_kind3_release: the parse's copy and the reply's own block"},
    };
    for (const auto& g : allocationGoals) {
        const figures* f = row(reporter, std::string("hot/") + g.path + "/component");
        if (f == nullptr)
            continue;
        const double allocations = f->counter("allocs");
        std::snprintf(text, sizeof text, "%.2f allocations per operation", allocations);
        lines.push_back({g.goal, text, g.exact ? allocations == g.allowed : allocations <= g.allowed});
    }
    const figures* copyMid = row(reporter, scaleName("copy_reference", kSizes[4]));
    for (const char* operation : {"parse_command", "decode_reply"}) {
        const figures* f = row(reporter, scaleName(operation, kSizes[4]));
        if (f == nullptr || copyMid == nullptr)
            continue;
        const double rate = f->counter("bytes_per_second");
        const double copyRate = copyMid->counter("bytes_per_second");
        std::snprintf(text, sizeof text, "%.0f MB/s, %.2f of the copy reference's %.0f MB/s", rate / 1e6,
                      rate / copyRate, copyRate / 1e6);
        lines.push_back({std::string(operation) + ": at 1 MiB a quarter of the plain copy or more", text,
                         rate >= kMinShareOfCopy * copyRate});
    }
    for (const char* operation : {"list_from_text", "list_from_commas"}) {
        const figures* f = row(reporter, scaleName(operation, kSizes[5]));
        if (f == nullptr)
            continue;
        const double bytes = static_cast<double>(kSizes[5]);
        const double items = f->counter("items");
        const double peak = f->counter("peak_bytes");
        std::snprintf(text, sizeof text, "L + %.1f n (%.1f MB for %.0f items)", (peak - bytes) / items,
                      peak / 1e6, items);
        lines.push_back({std::string(operation) + ": a list of n items from L bytes in L + 16 n at 16 MiB",
                         text, peak <= bytes + kListBytesPerItem * items});
    }
    for (const char* operation : kScaling) {
        if (std::strcmp(operation, "copy_reference") == 0)
            continue;
        const double small = relativeCost(reporter, operation, kSizes[3]);
        const double mid = relativeCost(reporter, operation, kSizes[4]);
        const double big = relativeCost(reporter, operation, kSizes[5]);
        if (small < 0 || mid < 0 || big < 0)
            continue;
        const double worst = std::max(mid / small, big / mid);
        std::snprintf(text, sizeof text,
                      "ns/byte over the copy's: %.2f, %.2f, %.2f at 64 KiB, 1 and 16 MiB (worst step x %.2f)",
                      small, mid, big, worst);
        lines.push_back({std::string(operation) + ": flat to 16 MiB against the copy reference", text,
                         worst <= kMaxRelativeGrowth});
    }
    if (const figures* f = row(reporter, "relay/random_run")) {
        const double ratio = f->counter("ratio_one_two");
        std::snprintf(text, sizeof text, "%.3f s on one CPU, %.3f s on two: %.2f x", f->counter("one_cpu_s"),
                      f->counter("two_cpus_s"), ratio);
        lines.push_back({"relay/random_run: on one CPU within 2 x its time on two", text, ratio <= kMaxOneCpuToTwo});
    }
    return lines;
}

void writeMarkdown(std::FILE* out, const keeping_reporter& reporter,
                   const std::vector<goal_line>& goals) {
    std::fprintf(out,
                 "| Hot path | Component ns | Floor ns | Limit ns | Component / floor | Component / limit "
                 "| Allocs/op: component, floor, limit |\n");
    std::fprintf(out, "|---|---:|---:|---:|---:|---:|---:|\n");
    for (const char* path : kHotPaths) {
        const figures* c = row(reporter, std::string("hot/") + path + "/component");
        const figures* f = row(reporter, std::string("hot/") + path + "/floor");
        const figures* l = row(reporter, std::string("hot/") + path + "/limit");
        if (c == nullptr || f == nullptr || l == nullptr)
            continue;
        std::fprintf(out, "| %s | %.1f | %.1f | %.1f | %.2f | %.2f |", path, c->counter("component_ns"),
                     c->counter("floor_ns"), c->counter("limit_ns"), c->counter("ratio"),
                     c->counter("ratio_limit"));
        std::fprintf(out, " %.2f, %.2f, %.2f |\n", c->counter("allocs"), f->counter("allocs"),
                     l->counter("allocs"));
    }
    std::fprintf(out, "\n| Operation |");
    for (const char* size : kSizeNames) std::fprintf(out, " ns/byte %s |", size);
    std::fprintf(out,
                 " MB/s 1 MiB | MB/s 16 MiB | Share of the copy's rate at 1 MiB | Allocs/op 16 B | "
                 "Allocs/op 16 MiB | Faults/op 16 MiB | Peak bytes 16 MiB |\n|---|");
    for (int i = 0; i < 6 + 7; ++i) std::fprintf(out, "---:|");
    std::fprintf(out, "\n");
    for (const char* operation : kScaling) {
        if (row(reporter, scaleName(operation, kSizes[0])) == nullptr &&
            row(reporter, scaleName(operation, kSizes[5])) == nullptr)
            continue;  // not run (a filter)
        std::fprintf(out, "| %s |", operation);
        for (long size : kSizes) {
            const figures* f = row(reporter, scaleName(operation, size));
            if (f != nullptr)
                std::fprintf(out, " %.3g |", f->counter("ns_per_byte"));
            else
                std::fprintf(out, " - |");
        }
        const figures* mid = row(reporter, scaleName(operation, kSizes[4]));
        const figures* big = row(reporter, scaleName(operation, kSizes[5]));
        const figures* small = row(reporter, scaleName(operation, kSizes[0]));
        const figures* copyMid = row(reporter, scaleName("copy_reference", kSizes[4]));
        const double share = mid && copyMid ? mid->counter("bytes_per_second") /
                                                  copyMid->counter("bytes_per_second")
                                            : -1;
        std::fprintf(out, " %.0f | %.0f | %.2f | %.2f | %.2f | %.0f | %.0f |\n",
                     mid ? mid->counter("bytes_per_second") / 1e6 : -1,
                     big ? big->counter("bytes_per_second") / 1e6 : -1, share,
                     small ? small->counter("allocs") : -1, big ? big->counter("allocs") : -1,
                     big ? big->counter("faults") : -1, big ? big->counter("peak_bytes") : -1);
    }
    const figures* run = row(reporter, "relay/random_run");
    const figures* press = row(reporter, "relay/lock_press");
    if (run != nullptr || press != nullptr)
        std::fprintf(out, "\n| Through vorn-relay | One CPU | Two CPUs | One / two | Switch on one CPU |\n|---|---:|---:|---:|---:|\n");
    if (run != nullptr)
        std::fprintf(out, "| random_run (20 000 events) | %.3f s | %.3f s | %.2f | |\n", run->counter("one_cpu_s"),
                     run->counter("two_cpus_s"), run->counter("ratio_one_two"));
    if (press != nullptr)
        std::fprintf(out, "| lock_press (one press, four messages) | %.2f us | %.2f us | %.2f | %.2f us |\n",
                     press->counter("one_cpu_ns") / 1e3, press->counter("two_cpus_ns") / 1e3,
                     press->counter("ratio_one_two"), press->counter("switch_ns") / 1e3);
    if (run != nullptr)
        std::fprintf(out,
                     "\n| Random event on two CPUs | Round trip | Event / two round trips |\n|---:|---:|---:|\n"
                     "| %.2f us | %.3f us | %.1f |\n",
                     run->counter("event_ns") / 1e3, run->counter("round_trip_ns") / 1e3,
                     run->counter("ratio_event_two_trips"));
    std::fprintf(out, "\n| Goal | Measured | Met |\n|---|---|---|\n");
    for (const goal_line& line : goals)
        std::fprintf(out, "| %s | %s | %s |\n", line.goal.c_str(), line.measured.c_str(),
                     line.met ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    std::string markdownPath;
    // The console reporter is this program's own, so it takes the colour flag
    // from here: colour on a terminal unless --benchmark_color says otherwise.
    bool color = isatty(STDOUT_FILENO) != 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char flag[] = "--vorn_markdown=";
        const char colorFlag[] = "--benchmark_color=";
        if (std::strncmp(argv[i], colorFlag, sizeof colorFlag - 1) == 0) {
            const std::string value = argv[i] + sizeof colorFlag - 1;
            if (value != "auto")
                color = value == "true" || value == "yes" || value == "1";
        }
        if (std::strncmp(argv[i], flag, sizeof flag - 1) == 0)
            markdownPath = argv[i] + sizeof flag - 1;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!vorn_bench::checkHotPaths())
        return 1;

    vorn_bench::registerHotPaths();
    vorn_bench::registerScaling();
#if defined(VORN_BENCH_RELAY_CALLS)
    vorn_bench::registerRelayCalls();
#endif
    keeping_reporter reporter(color ? benchmark::ConsoleReporter::OO_ColorTabular
                                    : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::vector<goal_line> goals = weigh(reporter);
    std::printf("\nGoals\n");
    for (const goal_line& line : goals)
        std::printf("  %-4s %-70s %s\n", line.met ? "met" : "MISS", line.goal.c_str(),
                    line.measured.c_str());
    if (!markdownPath.empty()) {
        std::FILE* out = std::fopen(markdownPath.c_str(), "w");
        if (out == nullptr) {
            std::perror(markdownPath.c_str());
            return 1;
        }
        writeMarkdown(out, reporter, goals);
        std::fclose(out);
        std::printf("\nFigure tables written to %s\n", markdownPath.c_str());
    }
    return 0;
}
