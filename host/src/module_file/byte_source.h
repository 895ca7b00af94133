// Bounded reading of a module file: the readers of the module formats ask for
// byte ranges and never for more than the file holds, so a damaged or hostile
// file cannot make them read past its end, allocate without limit or wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn_host {

// Caps on what is read from one module file, whatever its headers claim.
namespace read_limits {
constexpr uint64_t table_bytes = 64ull << 20;       // one table (section headers, symbols, strings, exports)
constexpr uint64_t version_bytes = 1ull << 20;      // the version record or resource
constexpr size_t name_bytes = 64u << 10;            // one export name
constexpr uint64_t all_names_bytes = 64ull << 20;   // all export names together (and never more than the file)
constexpr size_t exports = 1u << 20;                // exports listed
constexpr size_t imports = 256;                     // imported libraries listed
constexpr size_t import_name_bytes = 256;           // one imported library's name as listed
constexpr size_t import_thunks = 1u << 20;          // imported functions read (PE)
constexpr uint64_t all_tables_bytes = 256ull << 20; // all tables read from one file together
}  // namespace read_limits

// A file's bytes, read by range.
class byte_source {
public:
    virtual ~byte_source() = default;
    virtual uint64_t size() const = 0;
    // Copies size bytes at offset into out (a buffer of the caller's, at
    // least size bytes). False, with nothing promised about out, when the
    // range is not wholly inside the file or the read fails.
    virtual bool read(uint64_t offset, void* out, size_t size) const = 0;

    // True when [offset, offset + size) lies inside the file.
    bool inside(uint64_t offset, uint64_t size) const { return offset <= this->size() && size <= this->size() - offset; }
    // Reads a range into bytes (resized to size); false as read() is.
    bool read_range(uint64_t offset, uint64_t size, std::vector<unsigned char>& bytes) const;
};

// A module image held in memory (by the caller, who keeps it alive for as
// long as the source is used).
class memory_source : public byte_source {
public:
    explicit memory_source(const std::string& image) : image_(image) {}
    uint64_t size() const override { return image_.size(); }
    bool read(uint64_t offset, void* out, size_t size) const override;

private:
    const std::string& image_;
};

// A regular file, opened for reading without blocking: a FIFO does not wait
// for a writer and a device is not read at all.
class file_source : public byte_source {
public:
    enum status {
        opened,       // a regular file, open
        cannot_open,  // it does not exist or cannot be opened (why says which)
        not_regular,  // a folder, FIFO, device or socket (why names it)
    };

    file_source() = default;
    ~file_source() override;
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;

    // Opens path; why is set when the result is not opened.
    status open(const std::string& path, std::string& why);
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t size) const override;

private:
    [[maybe_unused]] void* handle_ = nullptr;  // Windows (byte_source_win32.cpp): a HANDLE
    [[maybe_unused]] int fd_ = -1;             // POSIX (byte_source_posix.cpp)
    uint64_t size_ = 0;
};

}  // namespace vorn_host
