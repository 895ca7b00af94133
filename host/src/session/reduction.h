// Delta debugging: the smallest part of a failing list of steps that still
// fails the same way, found by playing parts of it.
//
// ddmin splits the steps into n chunks and plays each chunk and each
// complement (the steps without one chunk); the first that still fails
// becomes the new list (n falls back to 2 for a chunk, to n - 1 for a
// complement); when none fails, each chunk is halved (n doubles), until a
// chunk is one step and no single step can go. The result is 1-minimal:
// leaving out any one step of it no longer fails. A part is never played
// twice, and the steps keep their order.
//
// What "fails the same way" means and how a part is played are the caller's
// (life_shrinker plays each part in a fresh child and compares signatures);
// the caller also says when time is up, and the reduction then stops with
// the smallest failing part found so far.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace vorn_host {

struct reduction {
    std::vector<size_t> kept;  // the indexes of the steps kept, in order
    size_t played = 0;         // the parts played
    bool cut_short = false;    // time ran out before the result was 1-minimal
};

// The answer for one part (the indexes of its steps, in order).
enum class part_verdict { fails, passes, out_of_time };

// count: the steps. play: plays one part; out_of_time stops the reduction
// (that part counts as not failing). The whole list is taken to fail and is
// not played.
reduction delta_debug(size_t count, const std::function<part_verdict(const std::vector<size_t>&)>& play);

}  // namespace vorn_host
