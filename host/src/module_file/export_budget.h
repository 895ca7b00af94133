// The budget for the export names of one module: each name within
// read_limits::name_bytes, all of them together within the file's size (the
// names are stored in the file, so more than that means that names share their
// bytes) and within read_limits::all_names_bytes, and no more than
// read_limits::exports names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "module_file/byte_source.h"
#include "module_file/read_outcome.h"

namespace vorn_host {

class export_budget {
public:
    // kind names the format in refusals: "an ELF file", "a PE file".
    export_budget(const char* kind, uint64_t file_size)
        : kind_(kind), limit_(std::min(file_size, read_limits::all_names_bytes)), left_(limit_) {}

    // Whether one more name of size bytes fits; the refusal says which cap it passes.
    read_outcome take(size_t size) {
        if (count_ == read_limits::exports) {
            return read_outcome::refuse(kind_ + " with more than " + std::to_string(read_limits::exports) +
                                        " exports");
        }
        if (size > read_limits::name_bytes) {
            return read_outcome::refuse(kind_ + " with an export name longer than " +
                                        std::to_string(read_limits::name_bytes) + " bytes");
        }
        if (size > left_) {
            return read_outcome::refuse(kind_ + " whose export names add up to more than " +
                                        std::to_string(limit_) + " bytes" +
                                        (limit_ < read_limits::all_names_bytes ? ", more than the file holds" : ""));
        }
        left_ -= size;
        ++count_;
        return read_outcome::good();
    }

private:
    std::string kind_;
    uint64_t limit_;
    uint64_t left_;
    size_t count_ = 0;
};

}  // namespace vorn_host
