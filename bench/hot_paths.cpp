// The hot paths through the real boundary: lock.so and bench_echo.so are
// loaded with dlopen and created through their exported factory, exactly as a
// host does, and driven through callback(data, kind) by the minimal host.
//
// Each path is measured as "component", the loaded module; "floor", the same
// effect hand-written in plain C with snprintf, the heap copies the protocol
// requires included (floors.h); and "limit", the hand-optimised module behind
// the same factory (limit_component.cpp). The component row also carries
//   ratio         component time / floor time, from alternating timed blocks
//                 of each run right after the main loop (the minimum of each
//                 side over the blocks, so that a noisy neighbour on the
//                 machine weighs on no side alone);
//   component_ns  and floor_ns: the times of those blocks;
//   ratio_limit   and limit_ns: the same against the limit;
// and every row carries allocs, the heap allocations per operation.
#include "hot_paths.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "alloc_counter.h"
#include "bench_host.h"
#include "floors.h"
#include "parsedCommand.h"
#include "vorn_factory.h"
#include "vorn_host_records.h"

namespace vorn_bench {

namespace {

const char kPanelPath[] = "/panels";

// ----- Loaded modules.

vorn_factory_fn load(const char* file) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", file, dlerror());
        std::exit(1);
    }
    void* symbol = dlsym(handle, VORN_FACTORY_NAME);
    if (symbol == nullptr) {
        std::fprintf(stderr, "%s exports no %s\n", file, VORN_FACTORY_NAME);
        std::exit(1);
    }
    // Kept loaded for the life of the process.
    return reinterpret_cast<vorn_factory_fn>(symbol);
}

vorn_factory_fn lockFactory() {
    static const vorn_factory_fn factory = load(VORN_BENCH_LOCK_MODULE);
    return factory;
}

vorn_factory_fn echoFactory() {
    static const vorn_factory_fn factory = load(VORN_BENCH_ECHO_MODULE);
    return factory;
}

vorn_factory_fn limitLockFactory() {
    static const vorn_factory_fn factory = load(VORN_BENCH_LIMIT_LOCK_MODULE);
    return factory;
}

vorn_factory_fn limitEchoFactory() {
    static const vorn_factory_fn factory = load(VORN_BENCH_LIMIT_ECHO_MODULE);
    return factory;
}

// ----- What the host hands in. Host-owned, mutable as a host's data is.

char instanceText[] = "instance=main";
char indexText[] = "index=5";
char echoText[] = "echo=hello";
char echoNoValue[] = "echo";

// An info record for device 12, index 5, with its value inline.
struct info_storage {
    info_storage(int32_t device, int32_t index, const char* value) {
        std::memset(bytes, 0, sizeof bytes);
        vorn_info_record* r = record();
        r->device = device;
        r->index = index;
        std::snprintf(r->value, sizeof bytes - offsetof(vorn_info_record, value), "%s", value);
    }
    vorn_info_record* record() { return reinterpret_cast<vorn_info_record*>(bytes); }
    alignas(vorn_info_record) unsigned char bytes[64];
};

// A button record for control "1" with the message "press", parsed once as the
// host parses it.
struct button_storage {
    button_storage() {
        std::memset(&record, 0, sizeof record);
        message.build("press");
        record.id = "1";
        record.message = &message;
    }
    ~button_storage() { message.release(); }
    vorn_button_record record;
    parsedCommand message;
};

info_storage lockedInfo(12, 5, "1");
button_storage press;

// ----- The paths. Each names its scripts, prepares them and takes one step.

void configure(vorn_client_callback* script) {
    script->callback(instanceText, vorn_kind_script);
    script->callback(indexText, vorn_kind_script);
}

struct lock_scripts {
    static vorn_client_callback* component(vorn_client_callback* host) {
        return lockFactory()(host, kPanelPath);
    }
    static vorn_client_callback* floor(vorn_client_callback* host) {
        return makePlainLock(host, kPanelPath);
    }
    static vorn_client_callback* limit(vorn_client_callback* host) {
        return limitLockFactory()(host, kPanelPath);
    }
    static void prepare(vorn_client_callback* script) { configure(script); }
};

// A press of the configured, unlocked button: IW 12 '1' 5 0.
struct button_path : lock_scripts {
    static void step(vorn_client_callback* script) {
        script->callback(&press.record, vorn_kind_button);
    }
};

// A change of the slot to 1: TP 'statesheet=dest_locked' '1' '1'.
struct info_path : lock_scripts {
    static void step(vorn_client_callback* script) {
        script->callback(lockedInfo.record(), vorn_kind_info);
    }
};

// instance=main: SD 'main', the reply "12 0" read and handed back.
struct instance_path : lock_scripts {
    static void step(vorn_client_callback* script) {
        script->callback(instanceText, vorn_kind_script);
    }
};

// index=5 with the device known: CE, TP, IR and IP.
struct index_path : lock_scripts {
    static void step(vorn_client_callback* script) {
        script->callback(indexText, vorn_kind_script);
    }
};

// echo=hello to a derived script answering "hello": the kind-3 reply buffer,
// then its release with kind 5.
struct reply_path {
    static vorn_client_callback* component(vorn_client_callback* host) {
        return echoFactory()(host, kPanelPath);
    }
    static vorn_client_callback* floor(vorn_client_callback*) { return makePlainEcho(); }
    static vorn_client_callback* limit(vorn_client_callback* host) {
        return limitEchoFactory()(host, kPanelPath);
    }
    static void prepare(vorn_client_callback*) {}
    static void step(vorn_client_callback* script) {
        void* reply = script->callback(echoText, vorn_kind_script);
        script->callback(reply, vorn_kind_release);
    }
};

// ----- Measuring.

template <class Path>
void mainLoop(benchmark::State& state, vorn_client_callback* script) {
    allocationsStart();
    for (auto _ : state) Path::step(script);
    const std::uint64_t allocations = allocationsStop();
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

template <class Path>
double blockNs(vorn_client_callback* script, std::size_t steps) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < steps; ++i) Path::step(script);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count() /
           static_cast<double>(steps);
}

template <class Path>
void componentBenchmark(benchmark::State& state) {
    vorn_client_callback* host = minimalHost();
    vorn_client_callback* component = Path::component(host);
    vorn_client_callback* floor = Path::floor(host);
    vorn_client_callback* limit = Path::limit(host);
    Path::prepare(component);
    Path::prepare(floor);
    Path::prepare(limit);

    mainLoop<Path>(state, component);

    // Alternating blocks of about a millisecond each.
    std::size_t steps = 256;
    while (steps < (std::size_t{1} << 24) &&
           blockNs<Path>(component, steps) * static_cast<double>(steps) < 1e6)
        steps *= 2;
    const double infinity = std::numeric_limits<double>::infinity();
    double componentNs = infinity;
    double floorNs = infinity;
    double limitNs = infinity;
    for (int round = 0; round < 15; ++round) {
        componentNs = std::min(componentNs, blockNs<Path>(component, steps));
        floorNs = std::min(floorNs, blockNs<Path>(floor, steps));
        limitNs = std::min(limitNs, blockNs<Path>(limit, steps));
    }
    state.counters["component_ns"] = componentNs;
    state.counters["floor_ns"] = floorNs;
    state.counters["ratio"] = componentNs / floorNs;
    state.counters["limit_ns"] = limitNs;
    state.counters["ratio_limit"] = componentNs / limitNs;

    delete limit;
    delete floor;
    delete component;
}

template <class Path>
void floorBenchmark(benchmark::State& state) {
    vorn_client_callback* floor = Path::floor(minimalHost());
    Path::prepare(floor);
    mainLoop<Path>(state, floor);
    delete floor;
}

template <class Path>
void limitBenchmark(benchmark::State& state) {
    vorn_client_callback* limit = Path::limit(minimalHost());
    Path::prepare(limit);
    mainLoop<Path>(state, limit);
    delete limit;
}

template <class Path>
void registerPath(const char* name) {
    const std::string base = std::string("hot/") + name;
    benchmark::RegisterBenchmark((base + "/component").c_str(), componentBenchmark<Path>)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark((base + "/floor").c_str(), floorBenchmark<Path>)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark((base + "/limit").c_str(), limitBenchmark<Path>)
        ->Unit(benchmark::kNanosecond);
}

// ----- The check.

bool sameTexts(const char* what, const ledger_host& component, const ledger_host& floor) {
    if (component.sent == floor.sent && component.handedBack == floor.handedBack &&
        component.strayReleases == 0 && floor.strayReleases == 0)
        return true;
    std::fprintf(stderr, "%s: the module and its floor differ\n", what);
    const std::size_t count = std::max(component.sent.size(), floor.sent.size());
    for (std::size_t i = 0; i < count; ++i) {
        const char* a = i < component.sent.size() ? component.sent[i].c_str() : "-";
        const char* b = i < floor.sent.size() ? floor.sent[i].c_str() : "-";
        std::fprintf(stderr, "  %-40s | %s\n", a, b);
    }
    std::fprintf(stderr, "  handed back %u / %u, stray releases %u / %u\n", component.handedBack,
                 floor.handedBack, component.strayReleases, floor.strayReleases);
    return false;
}

// The whole life of a lock: every path and some of the roads around them.
void lockRoad(vorn_client_callback* script) {
    info_storage unlocked(12, 5, "0");
    info_storage otherSlot(12, 6, "1");
    char zeroIndex[] = "index=0";
    script->callback(&press.record, vorn_kind_button);  // not configured: nothing
    configure(script);
    button_path::step(script);
    info_path::step(script);
    button_path::step(script);
    script->callback(unlocked.record(), vorn_kind_info);
    script->callback(otherSlot.record(), vorn_kind_info);
    instance_path::step(script);
    index_path::step(script);
    script->callback(zeroIndex, vorn_kind_script);
}

}  // namespace

bool checkHotPaths() {
    bool ok = true;
    {
        ledger_host componentHost;
        ledger_host floorHost;
        ledger_host limitHost;
        vorn_client_callback* component = lock_scripts::component(&componentHost);
        vorn_client_callback* floor = lock_scripts::floor(&floorHost);
        vorn_client_callback* limit = lock_scripts::limit(&limitHost);
        lockRoad(component);
        lockRoad(floor);
        lockRoad(limit);
        delete component;
        delete floor;
            delete limit;
        ok = sameTexts("lock floor", componentHost, floorHost) && ok;
        ok = sameTexts("lock limit", componentHost, limitHost) && ok;
    }
    {
        ledger_host host;
        for (const bool limitSide : {false, true}) {
            vorn_client_callback* component = reply_path::component(&host);
            vorn_client_callback* floor =
                limitSide ? reply_path::limit(&host) : reply_path::floor(&host);
            for (char* text : {echoText, echoNoValue}) {
                allocationsStart();
                void* a = component->callback(text, vorn_kind_script);
                const std::uint64_t allocations = allocationsStop();
                allocationsStart();
                void* b = floor->callback(text, vorn_kind_script);
                const std::uint64_t baseAllocations = allocationsStop();
                const std::string replyA = a != nullptr ? static_cast<const char*>(a) : "<null>";
                const std::string replyB = b != nullptr ? static_cast<const char*>(b) : "<null>";
                if (replyA != replyB) {
                    std::fprintf(stderr, "echo %s: the module replies %s, its %s %s\n", text,
                                 replyA.c_str(), limitSide ? "limit" : "floor", replyB.c_str());
                    ok = false;
                }
                // The module allocates the reply buffer at least: the counter must
                // see it, or the module's malloc is not the executable's.
                if (text == echoText && allocations == 0) {
                    std::fprintf(
                        stderr,
                        "the allocation counter saw no allocation for a kind-3 reply buffer; the "
                        "module's malloc is not counted\n");
                    ok = false;
                }
                // The reply's goals weigh the module against a floor and a
                // limit that make the parse's copy and the reply's block, as
                // the module must, and nothing more.
                if (text == echoText && baseAllocations != 2) {
                    std::fprintf(stderr,
                                 "echo %s: the %s made %llu allocations, not the parse's copy and the "
                                 "reply's block\n",
                                 text, limitSide ? "limit" : "floor",
                                 static_cast<unsigned long long>(baseAllocations));
                    ok = false;
                }
                component->callback(a, vorn_kind_release);
                floor->callback(b, vorn_kind_release);
            }
            delete component;
            delete floor;
        }
    }
    return ok;
}

void registerHotPaths() {
    registerPath<button_path>("button_IW");
    registerPath<info_path>("info_TP");
    registerPath<instance_path>("instance_SD");
    registerPath<index_path>("index_CE_TP_IR_IP");
    registerPath<reply_path>("reply_kind3_release");
}

}  // namespace vorn_bench
