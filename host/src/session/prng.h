// The random source of generated runs: the same seed gives the same numbers
// with every compiler and standard library.
//
// The engine is std::mt19937_64, whose output the language fixes exactly. The
// standard distributions are not fixed (each library draws its own way), so
// every draw here is made by hand from the engine's 64-bit outputs: a number
// below n by rejection of the top remainder (no bias, no floating point).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vorn_host {

class prng {
public:
    explicit prng(uint64_t seed) : engine_(seed) {}

    uint64_t next() { return engine_(); }

    // A number in [0, n); 0 for n == 0.
    uint64_t below(uint64_t n) {
        if (n == 0) return 0;
        // Outputs at or above the largest multiple of n are drawn again.
        const uint64_t reject_from = UINT64_MAX - (UINT64_MAX % n + 1) % n;
        uint64_t x = engine_();
        while (x > reject_from) x = engine_();
        return x % n;
    }

    // A number in [low, high] (low <= high).
    int64_t between(int64_t low, int64_t high) {
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
        const uint64_t offset = span == UINT64_MAX ? engine_() : below(span + 1);
        return static_cast<int64_t>(static_cast<uint64_t>(low) + offset);
    }

    // True in percent cases out of 100.
    bool percent(unsigned percent) { return below(100) < percent; }

    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<size_t>(below(from.size()))];
    }

    // An index into weights, each drawn in proportion to its weight.
    size_t weighted(const std::vector<unsigned>& weights) {
        uint64_t total = 0;
        for (unsigned w : weights) total += w;
        uint64_t x = below(total);
        for (size_t i = 0; i < weights.size(); ++i) {
            if (x < weights[i]) return i;
            x -= weights[i];
        }
        return weights.size() - 1;
    }

private:
    std::mt19937_64 engine_;
};

}  // namespace vorn_host
