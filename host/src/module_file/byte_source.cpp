/*
 * Range reads for module files: a range is tested against size() before the buffer grows, so a
 * length claimed by a damaged header cannot cause a huge allocation.
 */
#include "module_file/byte_source.h"

#include <cstring>

namespace vorn_host {

bool byte_source::read_range(uint64_t offset, uint64_t size, std::vector<unsigned char>& bytes) const {
    if (!inside(offset, size) || size > SIZE_MAX) return false;
    bytes.resize(static_cast<size_t>(size));
    return size == 0 || read(offset, bytes.data(), static_cast<size_t>(size));
}

bool memory_source::read(uint64_t offset, void* out, size_t size) const {
    if (!inside(offset, size)) return false;
    if (size) std::memcpy(out, image_.data() + offset, size);
    return true;
}

}  // namespace vorn_host
