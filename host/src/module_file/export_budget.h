// The budget for the names read from one module's tables (its export names;
// a PE file's imported names too): each name within read_limits::name_bytes,
// all of them together within the file's size (the names are stored in the
// file, so more than that means that names share their bytes) and within
// read_limits::all_names_bytes, and no more than read_limits::exports names.
//
// A name the reader makes up ("ordinal 7" for an export without a name) is
// not in the file: it counts against the number of names alone (take_made),
// and its size is bounded by the table it comes from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "module_file/byte_source.h"
#include "module_file/read_outcome.h"

namespace vorn_host {

class export_budget {
public:
    // kind names the format in refusals: "an ELF file", "a PE file"; noun
    // what is counted: "export", "imported".
    export_budget(const char* kind, uint64_t file_size, const char* noun = "export")
        : kind_(kind), noun_(noun), limit_(std::min(file_size, read_limits::all_names_bytes)), left_(limit_) {}

    // Whether one more name of size bytes, read from the file, fits; the
    // refusal says which cap it passes.
    read_outcome take(size_t size) {
        read_outcome counted = count();
        if (!counted.fine()) return counted;
        if (size > read_limits::name_bytes) {
            return read_outcome::refuse(kind_ + " with an " + noun_ + " name longer than " +
                                        std::to_string(read_limits::name_bytes) + " bytes");
        }
        if (size > left_) {
            return read_outcome::refuse(kind_ + " whose " + noun_ + " names add up to more than " +
                                        std::to_string(limit_) + " bytes" +
                                        (limit_ < read_limits::all_names_bytes ? ", more than the file holds" : ""));
        }
        left_ -= size;
        ++count_;
        return read_outcome::good();
    }
    // Whether one more name made up by the reader fits.
    read_outcome take_made() {
        read_outcome counted = count();
        if (counted.fine()) ++count_;
        return counted;
    }

private:
    read_outcome count() const {
        if (count_ < read_limits::exports) return read_outcome::good();
        return read_outcome::refuse(kind_ + " with more than " + std::to_string(read_limits::exports) + " " + noun_ +
                                    (noun_ == "export" ? "s" : " names"));
    }

    std::string kind_;
    std::string noun_;
    uint64_t limit_;
    uint64_t left_;
    size_t count_ = 0;
};

}  // namespace vorn_host
