// Control over the C heap of the test process: counts and refuses allocations
// (malloc and realloc) while armed, so the string library's behaviour when
// memory runs out can be observed. Only available on glibc without sanitizers;
// elsewhere available() is false and arming does nothing.
#pragma once

namespace alloc_control {

bool available();

// Arms counting; no allocation fails.
void count();
// Arms failure: the allocation numbered `call` (0 = the next one) fails, the
// others succeed.
void failCall(long call);
// Arms failure: the first `successes` allocations succeed, every later one fails.
void failFrom(long successes);
// Disarms. Keeps the figures of the armed period.
void disarm();

// Allocations requested while armed, and whether any of them was refused.
long calls();
bool refused();

}  // namespace alloc_control
