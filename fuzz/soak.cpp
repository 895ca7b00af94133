// vorn-soak: loads a component module by file, as a host does, and plays a
// seeded random program of host steps through its boundary (boundary_host.h,
// boundary_program.h): script commands, slot reports, button presses, numbers,
// odd kinds, null records, long texts, the script deleted and created again,
// and every host command answered with well-formed, malformed or null replies.
// Every exchange is checked; a fault aborts. The same seed plays the same
// program.
//
//   vorn-soak --module bin/lock.so --events 1000000 --seed 1 [--kind3-null]
//             [--panels DIR]
// --events: notifications to deliver (each step that only sets a reply, or
// deletes or creates the script, comes on top).
// --kind3-null: the component answers every script command with null (the
// lock); a buffer back is then a fault.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boundary_host.h"
#include "boundary_program.h"
#include "vorn_factory.h"

namespace {

int usage(const char* problem) {
    std::fprintf(stderr,
                 "vorn-soak: %s\n"
                 "usage: vorn-soak --module FILE [--events N] [--seed S] [--kind3-null] [--panels DIR]\n",
                 problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module;
    std::string panels = "/panels";
    unsigned long long events = 1000000;
    unsigned long long seed = 1;
    vorn_fuzz::host_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--module" && hasValue) {
            module = argv[++i];
        } else if (arg == "--events" && hasValue) {
            events = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && hasValue) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--panels" && hasValue) {
            panels = argv[++i];
        } else if (arg == "--kind3-null") {
            options.kind3AlwaysNull = true;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (module.empty()) return usage("no module");

    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return usage(dlerror());
    const vorn_factory_fn factory = reinterpret_cast<vorn_factory_fn>(dlsym(handle, VORN_FACTORY_NAME));
    if (factory == nullptr) return usage("the module exports no factory");

    const auto start = std::chrono::steady_clock::now();
    vorn_fuzz::host_counts counts;
    unsigned long long steps = 0;
    {
        vorn_fuzz::boundary_host host(factory, options);
        vorn_fuzz::random_program program(seed);
        if (!host.create(panels.c_str())) vorn_fuzz::fault("the factory returned null");
        // Events are notifications delivered to the script; the steps that
        // only change replies or the script's life come on top.
        while (host.counts().notifications < events) {
            vorn_fuzz::runStep(host, program.next());
            ++steps;
        }
        host.destroy();
        counts = host.counts();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    dlclose(handle);
    std::printf("vorn-soak: %s, seed %llu: %llu notifications in %llu steps, %llu scripts, %llu commands, "
                "%llu replies, %llu handed back, %llu kind-3 buffers; clean in %.1f s\n",
                module.c_str(), seed, static_cast<unsigned long long>(counts.notifications), steps,
                static_cast<unsigned long long>(counts.scripts), static_cast<unsigned long long>(counts.commands),
                static_cast<unsigned long long>(counts.replies), static_cast<unsigned long long>(counts.handBacks),
                static_cast<unsigned long long>(counts.kind3Buffers), seconds);
    return 0;
}
