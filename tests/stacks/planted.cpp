// A component with a planted fault, for the stacks vorn-host names (one
// VORN_PLANT value a module):
//   crash  dereferences a null pointer in fire_armed(), reached only by a
//          press, then a number notification (kind 4), then a press again,
//          in one script's life; every other order is harmless
//   spin   never returns from a script command: spin_forever() loops
// Built with debug information as .so, and with its PDB as a DLL
// (tests/dll_under_wine), so that both name the function and its line. The line
// numbers below are part of the tests' expectations: keep them where they are.
// (The C headers: the Windows build has no C++ library headers.)
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "vorn_client_callback.h"
#include "vorn_factory.h"

#define PLANT_IS(name) (strcmp(VORN_PLANT, #name) == 0)

namespace {

struct target {
    int value;
};

// Where the pointer comes from: the optimiser cannot see it is null.
target* volatile nowhere = nullptr;
volatile int going = 1;

#if defined(_MSC_VER)
#define KEEP_FRAME __declspec(noinline)
#else
#define KEEP_FRAME __attribute__((noinline))
#endif

KEEP_FRAME void fire_armed(int presses) {
    target* t = nowhere;
    t->value = presses;  // line 38: the planted null dereference
}

KEEP_FRAME void spin_forever() {
    while (going) {  // line 42: the planted endless loop
    }
}

class planted : public vorn_client_callback {
public:
    planted(vorn_client_callback* host, const char* path) : host_(host) {
        char text[512];
        snprintf(text, sizeof text, "PS '1' '%s/p1.vorn_ui'", path ? path : "");
        send(text);
    }
    ~planted() override { send("AS"); }

    void* callback(void* data, int32_t kind) override {
        (void)data;
        if (PLANT_IS(crash)) step(kind);
        if (PLANT_IS(spin) && kind == 3) spin_forever();
        return nullptr;
    }

private:
    // press, number, press: the third step fires.
    // (Work after the call keeps this frame: no tail call.)
    KEEP_FRAME void step(int32_t kind) {
        if (kind == 2 && armed_ == 2) {
            fire_armed(++presses_);
            armed_ = 0;
        } else if (kind == 2) {
            armed_ = 1;
            ++presses_;
        } else if (kind == 4 && armed_ == 1) {
            armed_ = 2;
        }
    }

    // Neither PS's reply nor AS's is handed back.
    void send(const char* text) { host_->callback(const_cast<char*>(text), 0); }

    vorn_client_callback* host_;
    int armed_ = 0;
    int presses_ = 0;
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) { return new planted(host, path); }
