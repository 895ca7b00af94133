#include "relay_calls.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "relay/relay_endpoint.h"
#include "session/check.h"
#include "session/random_run.h"
#include "session/session_setup.h"
#include "vorn_client_callback.h"

namespace vorn_bench {

namespace {

using vorn_host::call_result;
using vorn_host::host_answer;
using vorn_host::host_call;
using vorn_host::notification;
using vorn_host::relay_endpoint;

// The bench host's answers, as bench_host.cpp gives them to a loaded module:
// SD gets the reply "12 0", every other command null.
class answering_host : public vorn_host::host_side {
  public:
    host_answer answer_host_call(const host_call& call) override {
        host_answer answer;
        if (call.form == host_call::form_kind::text && call.text.compare(0, 2, "SD") == 0) {
            answer.has_reply = true;
            answer.text = "12 0";
            answer.token = ++tokens;
        }
        return answer;
    }
    std::uint64_t tokens = 0;
};

notification scriptCommand(const char* text) {
    notification n;
    n.kind = vorn_kind_script;
    n.form = notification::form_kind::text;
    n.text = text;
    return n;
}

// The configured lock's press: the notify and the IW it sends, two round
// trips through the channel.
notification press() {
    notification n;
    n.kind = vorn_kind_button;
    n.form = notification::form_kind::button;
    n.control = "1";
    n.text = "press";
    return n;
}

// The lock in a child vorn-relay, created and configured (instance main,
// index 5), started while the bench ran on cpus: the child keeps that set.
class played_lock {
  public:
    explicit played_lock(const cpu_set_t& cpus) {
        relay_endpoint::settings s;
        s.module = VORN_BENCH_LOCK_MODULE;
        s.relay = VORN_BENCH_RELAY;
        s.timeout = 30;
        endpoint_.reset(new relay_endpoint(s));
        endpoint_->attach(host_);
        if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
            error_ = "cannot pin the bench to its CPUs";
            return;
        }
        bool made = false;
        std::string diagnostics;
        call_result result;
        if (!endpoint_->start() || !endpoint_->create("/panels", "create", made, diagnostics) ||
            !made || !call(scriptCommand("instance=main"), result) || !call(scriptCommand("index=5"), result))
            error_ = "the lock did not start in vorn-relay: " + endpoint_->failure().error + endpoint_->error();
    }
    ~played_lock() {
        std::string diagnostics;
        endpoint_->destroy("delete", diagnostics);
        endpoint_->close(diagnostics);
    }

    const std::string& error() const { return error_; }

    bool call(const notification& n, call_result& result) {
        if (!endpoint_->notify(n, "bench", result))
            return false;
        if (result.form == call_result::form_kind::buffer) {
            call_result released;
            return endpoint_->hand_back(result.buffer, "bench", released);
        }
        return true;
    }

  private:
    answering_host host_;
    std::unique_ptr<relay_endpoint> endpoint_;
    std::string error_;
};

// The first n CPUs of set (fewer when it holds fewer).
cpu_set_t firstCpus(const cpu_set_t& set, int n) {
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            CPU_SET(cpu, &first);
            ++taken;
        }
    }
    return first;
}

// Presses in a block, on the CPUs given, in ns per press; infinity when a
// call failed.
double blockNs(played_lock& lock, const cpu_set_t& cpus, const notification& n, std::size_t presses) {
    sched_setaffinity(0, sizeof cpus, &cpus);
    call_result result;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < presses; ++i)
        if (!lock.call(n, result))
            return std::numeric_limits<double>::infinity();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(presses);
}

// The floor of a message on one CPU: two processes taking turns with
// sched_yield over a word of shared memory, and nothing else; ns per turn.
// A message through the channel on one CPU costs at least this switch from
// one process to the other.
double switchNs(const cpu_set_t& cpu, unsigned turns) {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return std::numeric_limits<double>::infinity();
    auto* turn = new (page) std::atomic<unsigned>(0);
    sched_setaffinity(0, sizeof cpu, &cpu);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        munmap(page, 4096);
        return std::numeric_limits<double>::infinity();
    }
    for (unsigned i = child == 0 ? 1 : 0; i < turns; i += 2) {
        while (turn->load(std::memory_order_acquire) != i) sched_yield();
        turn->store(i + 1, std::memory_order_release);
    }
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    const auto stop = std::chrono::steady_clock::now();
    munmap(page, 4096);
    return std::chrono::duration<double, std::nano>(stop - start).count() / turns;
}

// The floor of a message between two CPUs: two processes, one on each of the
// first two CPUs of two (the bench and a child it forks), spinning on a word of
// shared memory and doing nothing else; ns per round trip, there and back.
// The first thousandth of the trips, while the child starts, is not timed.
double roundTripNs(const cpu_set_t& two, unsigned trips) {
    cpu_set_t mine;
    cpu_set_t theirs;
    CPU_ZERO(&mine);
    CPU_ZERO(&theirs);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &two)) {
            CPU_SET(cpu, taken == 0 ? &mine : &theirs);
            ++taken;
        }
    }
    if (CPU_COUNT(&theirs) != 1)
        return std::numeric_limits<double>::infinity();
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return std::numeric_limits<double>::infinity();
    auto* turn = new (page) std::atomic<unsigned>(0);
    const unsigned untimed = trips / 1000 + 1;
    const pid_t child = fork();
    if (child < 0) {
        munmap(page, 4096);
        return std::numeric_limits<double>::infinity();
    }
    if (child == 0) {
        sched_setaffinity(0, sizeof theirs, &theirs);
        for (unsigned i = 0; i < untimed + trips; ++i) {
            while (turn->load(std::memory_order_acquire) != 2 * i + 1) {
            }
            turn->store(2 * i + 2, std::memory_order_release);
        }
        _exit(0);
    }
    sched_setaffinity(0, sizeof mine, &mine);
    std::chrono::steady_clock::time_point start;
    for (unsigned i = 0; i < untimed + trips; ++i) {
        if (i == untimed)
            start = std::chrono::steady_clock::now();
        turn->store(2 * i + 1, std::memory_order_release);
        while (turn->load(std::memory_order_acquire) != 2 * i + 2) {
        }
    }
    const auto stop = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(child, &status, 0);
    munmap(page, 4096);
    return std::chrono::duration<double, std::nano>(stop - start).count() / trips;
}

// relay/lock_press: the bench pinned to the first CPU of its set, and to the
// first two, each with a lock in a child vorn-relay started under that pin.
// The main loop presses on two CPUs; then alternating blocks of about 5 ms,
// fifteen rounds, the fastest of each side kept; then the floor of a message
// on one CPU (switchNs). The bench's own set comes back at the end.
void lockPressBenchmark(benchmark::State& state) {
    cpu_set_t own;
    CPU_ZERO(&own);
    if (sched_getaffinity(0, sizeof own, &own) != 0 || CPU_COUNT(&own) < 2) {
        state.SkipWithError("needs an affinity set of two CPUs or more");
        return;
    }
    const cpu_set_t one = firstCpus(own, 1);
    const cpu_set_t two = firstCpus(own, 2);
    {
        played_lock onOne(one);
        played_lock onTwo(two);
        const notification n = press();
        if (!onOne.error().empty() || !onTwo.error().empty()) {
            sched_setaffinity(0, sizeof own, &own);
            state.SkipWithError((onOne.error() + onTwo.error()).c_str());
            return;
        }
        sched_setaffinity(0, sizeof two, &two);
        call_result result;
        for (auto _ : state)
            if (!onTwo.call(n, result)) {
                state.SkipWithError("a press failed");
                break;
            }

        std::size_t presses = 64;
        while (presses < (std::size_t{1} << 20) &&
               blockNs(onTwo, two, n, presses) * static_cast<double>(presses) < 5e6)
            presses *= 2;
        double oneNs = std::numeric_limits<double>::infinity();
        double twoNs = oneNs;
        for (int round = 0; round < 15; ++round) {
            oneNs = std::min(oneNs, blockNs(onOne, one, n, presses));
            twoNs = std::min(twoNs, blockNs(onTwo, two, n, presses));
        }
        state.counters["one_cpu_ns"] = oneNs;
        state.counters["two_cpus_ns"] = twoNs;
        state.counters["ratio_one_two"] = oneNs / twoNs;
        double floorNs = std::numeric_limits<double>::infinity();
        for (int round = 0; round < 5; ++round) floorNs = std::min(floorNs, switchNs(one, 20000));
        state.counters["switch_ns"] = floorNs;
        sched_setaffinity(0, sizeof own, &own);
    }
}

// Keeps how the run ended and nothing else.
class outcome_only : public vorn_host::event_observer {
  public:
    void on(const vorn_host::event&) override {}
};

constexpr unsigned kRandomEvents = 20000;

// One random run of the lock (as vorn-host --random 20000 --seed 2 plays it,
// the lock's promise checked), on the CPUs given, in seconds; infinity when
// it did not pass.
double randomRunSeconds(const cpu_set_t& cpus) {
    sched_setaffinity(0, sizeof cpus, &cpus);
    vorn_host::module_access access;
    access.module = VORN_BENCH_LOCK_MODULE;
    vorn_host::session_config config;
    config.module = "lock.so";
    config.panels = VORN_BENCH_PANELS;
    vorn_host::random_plan plan;
    plan.events = kRandomEvents;
    plan.seed = 2;
    plan.checks.promise = vorn_host::find_check("lock");
    outcome_only out;
    const auto start = std::chrono::steady_clock::now();
    const vorn_host::session_summary summary = vorn_host::play_random(access, config, plan, out);
    const auto stop = std::chrono::steady_clock::now();
    if (summary.outcome != vorn_host::session_summary::passed)
        return std::numeric_limits<double>::infinity();
    return std::chrono::duration<double>(stop - start).count();
}

// relay/random_run: the whole random run, each in a child vorn-relay of its
// own started under the pin, on one CPU and on two in turn, five rounds, the
// fastest of each side kept, and one event of it on two CPUs against two
// spinning round trips between them (roundTripNs). The main loop runs it on
// two CPUs.
void randomRunBenchmark(benchmark::State& state) {
    cpu_set_t own;
    CPU_ZERO(&own);
    if (sched_getaffinity(0, sizeof own, &own) != 0 || CPU_COUNT(&own) < 2) {
        state.SkipWithError("needs an affinity set of two CPUs or more");
        return;
    }
    if (vorn_host::find_check("lock") == nullptr) {
        state.SkipWithError("the lock's check is not linked in");
        return;
    }
    const cpu_set_t one = firstCpus(own, 1);
    const cpu_set_t two = firstCpus(own, 2);
    bool passed = true;
    for (auto _ : state)
        passed = randomRunSeconds(two) < std::numeric_limits<double>::infinity() && passed;
    double oneS = std::numeric_limits<double>::infinity();
    double twoS = oneS;
    for (int round = 0; round < 5; ++round) {
        oneS = std::min(oneS, randomRunSeconds(one));
        twoS = std::min(twoS, randomRunSeconds(two));
    }
    sched_setaffinity(0, sizeof own, &own);
    if (!passed || oneS == std::numeric_limits<double>::infinity() ||
        twoS == std::numeric_limits<double>::infinity()) {
        state.SkipWithError("the random run did not pass");
        return;
    }
    state.counters["one_cpu_s"] = oneS;
    state.counters["two_cpus_s"] = twoS;
    state.counters["ratio_one_two"] = oneS / twoS;
    // Beside it, on the same two CPUs: the event against two spinning round
    // trips (the channel's floor for an event's messages).
    double tripNs = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 5; ++round) tripNs = std::min(tripNs, roundTripNs(two, 200000));
    sched_setaffinity(0, sizeof own, &own);
    const double eventNs = twoS * 1e9 / kRandomEvents;
    state.counters["event_ns"] = eventNs;
    state.counters["round_trip_ns"] = tripNs;
    state.counters["ratio_event_two_trips"] = eventNs / (2 * tripNs);
}

}  // namespace

void registerRelayCalls() {
    benchmark::RegisterBenchmark("relay/random_run", randomRunBenchmark)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark("relay/lock_press", lockPressBenchmark)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

}  // namespace vorn_bench
