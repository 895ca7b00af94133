// Boundary programs: what a host does to a component, one step at a time, as
// a text of one step per line (the fuzz input and its seeds) or drawn at
// random from a seed (the soak).
//
//   c PATH          create the script (deleting a live one) with panel dir PATH
//   C               create the script with a null path
//   d               delete the script (the next notification creates it again)
//   r CODE TEXT     answer every command CODE (PS, SD, TG, ... or * for any)
//                   with TEXT, the rest of the line (may be empty)
//   n CODE          answer every command CODE with null
//   o CODE TEXT     answer the next command CODE with TEXT, then as before
//   O CODE          answer the next command CODE with null
//   s TEXT          kind 3: the script command TEXT
//   S               kind 3 with null
//   i DEV IDX TEXT  kind 1: an info record for device DEV, index IDX, value TEXT
//   I               kind 1 with null
//   b ID|MESSAGE    kind 2: a button record (without "|" the message is empty)
//   B               kind 2 with null
//   p ID            kind 2 with a null message pointer
//   q MESSAGE       kind 2 with a null id pointer
//   u N             kind 4 with the number N
//   x KIND TEXT     any other kind (0, 5, 6, 7, 8, negative, ...) with a pointer to
//                   TEXT (kind 5 always with null)
//   X KIND          that kind with null
// Numbers are decimal, read as 64-bit and cut to 32 bits (so 2147483648 reads
// as -2147483648). Unknown and empty lines are skipped. A notification before
// any c or C creates the script with the path "/panels".
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "boundary_host.h"

namespace vorn_fuzz {

struct step {
    char op = 0;          // the letter above
    std::string code;     // r n o O: the command code
    std::string text;     // the text argument
    std::int32_t a = 0;   // i: device; u: number; x X: kind
    std::int32_t b = 0;   // i: index
};

// At most maxSteps steps are read; the rest is ignored.
std::vector<step> parseProgram(const std::uint8_t* data, std::size_t size, std::size_t maxSteps);

// Plays the steps on the host; the script left alive is deleted at the end.
void runProgram(boundary_host& host, const std::vector<step>& steps);
void runStep(boundary_host& host, const step& s);

// The soak's source of steps: mostly the protocol's own texts (instances and
// indexes, matching and stray slot reports, the lock's and the alarm buttons,
// well-formed and malformed replies), with random bytes, extreme numbers, null
// pointers, long texts and odd kinds mixed in.
class random_program {
public:
    explicit random_program(std::uint64_t seed) : rng_(seed) {}
    step next();

private:
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    std::string junk(std::size_t maxLength);
    std::string number();
    std::string pick(const std::vector<std::string>& choices) { return choices[below(choices.size())]; }

    std::mt19937_64 rng_;
};

}  // namespace vorn_fuzz
