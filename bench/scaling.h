// Scaling of the text operations with the size of their input.
#pragma once

namespace vorn_bench {

// Registers "scale/<operation>/<bytes>" for 16 bytes to 16 MiB.
void registerScaling();

}  // namespace vorn_bench
