#include "session/reduction.h"

#include <algorithm>
#include <set>

namespace vorn_host {

reduction delta_debug(size_t count, const std::function<part_verdict(const std::vector<size_t>&)>& play) {
    reduction r;
    std::vector<size_t> current(count);
    for (size_t i = 0; i < count; ++i) current[i] = i;
    std::set<std::vector<size_t>> seen{current};
    // Plays a part not played before; true when it fails the same way.
    auto fails = [&](const std::vector<size_t>& part) {
        if (r.cut_short || !seen.insert(part).second) return false;
        ++r.played;
        const part_verdict v = play(part);
        if (v == part_verdict::out_of_time) r.cut_short = true;
        return v == part_verdict::fails;
    };

    size_t n = 2;
    while (current.size() >= 2 && !r.cut_short) {
        const size_t size = current.size();
        n = std::min(n, size);
        std::vector<std::vector<size_t>> chunks;
        for (size_t k = 0; k < n; ++k) {
            const size_t from = k * size / n, to = (k + 1) * size / n;
            chunks.emplace_back(current.begin() + static_cast<std::ptrdiff_t>(from),
                                current.begin() + static_cast<std::ptrdiff_t>(to));
        }
        bool reduced = false;
        // A chunk alone (with two chunks, each is the other's complement).
        for (size_t k = 0; n > 2 && k < n && !reduced; ++k) {
            if (fails(chunks[k])) {
                current = chunks[k];
                n = 2;
                reduced = true;
            }
        }
        for (size_t k = 0; k < n && !reduced; ++k) {
            std::vector<size_t> rest;
            for (size_t j = 0; j < n; ++j) {
                if (j != k) rest.insert(rest.end(), chunks[j].begin(), chunks[j].end());
            }
            if (fails(rest)) {
                current = rest;
                n = std::max<size_t>(n - 1, 2);
                reduced = true;
            }
        }
        if (reduced) continue;
        if (n >= size) break;  // no single step can go: 1-minimal
        n = std::min(2 * n, size);
    }
    // One step left: it alone fails, and no steps at all is not a failure
    // played here (an empty life has nothing that could fail).
    r.kept = current;
    return r;
}

}  // namespace vorn_host
