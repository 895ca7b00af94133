// Fuzzes a whole component through its boundary: the factory creates the
// script for a strict host (boundary_host.h), which then plays a fuzzer-chosen
// program (boundary_program.h) of notifications of every kind and text and
// answers every host command, TG, SD and XI above all, with fuzzer-chosen
// replies or null, checking every result and every hand-back.
//
// The component is linked in-process, factory included: fuzz_lock holds the
// lock module's code, fuzz_alarm the alarm panel example's.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "boundary_host.h"
#include "boundary_program.h"
#include "vorn_debug_output.h"
#include "vorn_factory.h"

extern "C" vorn_client_callback* load_vorn_client_script(vorn_client_callback* host, const char* path);

namespace {

#if defined(VORN_FUZZ_COMPONENT_lock)
// The lock answers every script command with null.
const vorn_fuzz::host_options options = {true};
#else
const vorn_fuzz::host_options options = {false};
#endif

// Programs longer than this add time, not reach.
const std::size_t maxSteps = 2000;

// Debugger texts (the TG trace, the IW warning) are read, not shown.
void swallow(const char* text, void*) {
    volatile std::size_t length = std::strlen(text);
    (void)length;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorn_debug_set_sink(swallow, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<vorn_fuzz::step> steps = vorn_fuzz::parseProgram(data, size, maxSteps);
    vorn_fuzz::boundary_host host(&load_vorn_client_script, options);
    vorn_fuzz::runProgram(host, steps);
    return 0;
}
