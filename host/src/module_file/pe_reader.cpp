#include "module_file/pe_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module_file/export_budget.h"
#include "module_file/read_outcome.h"

namespace vorn_host {

bool looks_like_pe(const byte_source& file) {
    unsigned char magic[2];
    return file.read(0, magic, sizeof magic) && magic[0] == 'M' && magic[1] == 'Z';
}

namespace {

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
size_t align4(size_t at) { return (at + 3) & ~static_cast<size_t>(3); }

std::string machine_name(uint16_t machine) {
    switch (machine) {
    case 0x14c: return "i386";
    case 0x8664: return "x86-64";
    case 0x1c4: return "ARM";
    case 0xaa64: return "ARM64";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "machine 0x%04x", machine);
        return text;
    }
    }
}

// UTF-16LE code units to UTF-8; an unpaired surrogate becomes U+FFFD.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The UTF-16LE text in bytes [at, end) up to its first NUL; ends says whether a
// NUL was found, next the offset just past it.
std::string utf16_text(const std::vector<unsigned char>& bytes, size_t at, size_t end, bool* ends, size_t* next) {
    std::string out;
    *ends = false;
    while (at + 2 <= end) {
        uint32_t unit = le16(&bytes[at]);
        at += 2;
        if (unit == 0) {
            *ends = true;
            break;
        }
        if (unit >= 0xD800 && unit < 0xDC00 && at + 2 <= end) {
            uint32_t low = le16(&bytes[at]);
            if (low >= 0xDC00 && low < 0xE000) {
                at += 2;
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    if (next) *next = at;
    return out;
}

// One block of a version resource: wLength, wValueLength, wType, the key
// (UTF-16, NUL-terminated), then, each at a 4-byte boundary, the value and
// the children.
struct version_block {
    size_t end = 0;          // just past the block
    std::string key;
    size_t value_at = 0;     // the value's first byte
    uint16_t value_length = 0;
    size_t children_at = 0;  // the first child's first byte (end when none)
};

// Reads the block at at, which must lie within [at, limit). text: the value is
// text, its length counted in UTF-16 units and cut at the block's end; else a
// value of value_length bytes that must fit the block.
bool read_block(const std::vector<unsigned char>& bytes, size_t at, size_t limit, bool text, version_block& b) {
    if (limit > bytes.size() || at > limit || limit - at < 6) return false;
    const size_t length = le16(&bytes[at]);
    b.value_length = le16(&bytes[at + 2]);
    if (length < 6 || length > limit - at) return false;
    b.end = at + length;
    bool ends = false;
    size_t after_key = 0;
    b.key = utf16_text(bytes, at + 6, b.end, &ends, &after_key);
    if (!ends) return false;
    b.value_at = align4(after_key) < b.end ? align4(after_key) : b.end;
    size_t value_bytes = text ? static_cast<size_t>(b.value_length) * 2 : b.value_length;
    if (value_bytes > b.end - b.value_at) {
        if (!text) return false;
        value_bytes = b.end - b.value_at;
    }
    b.children_at = align4(b.value_at + value_bytes) < b.end ? align4(b.value_at + value_bytes) : b.end;
    return true;
}

bool is_hex(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Names matched without regard to case (DLL names are not case sensitive).
bool starts_with_nocase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The MSVC C++ runtime's DLLs: the standard library (msvcp140.dll,
// msvcp140_1.dll ...), the compiler's support (vcruntime140.dll,
// vcruntime140_1.dll), the concurrency runtime; and the debug builds of each.
bool is_msvc_cxx_dll(const std::string& dll) {
    return starts_with_nocase(dll, "msvcp") || starts_with_nocase(dll, "vcruntime") ||
           starts_with_nocase(dll, "concrt");
}
// The GNU toolchain's runtime DLLs (MinGW): libstdc++-6.dll,
// libgcc_s_dw2-1.dll (and _sjlj-1, _seh-1), libwinpthread-1.dll.
bool is_gnu_runtime_dll(const std::string& dll) {
    return starts_with_nocase(dll, "libstdc++") || starts_with_nocase(dll, "libgcc_s") ||
           starts_with_nocase(dll, "libwinpthread");
}
// The C runtime DLLs (msvcrt.dll, msvcr120.dll, ucrtbase.dll, the
// api-ms-win-crt-* sets), whose C++ names are the C++ runtime's.
bool is_c_runtime_dll(const std::string& dll) {
    return starts_with_nocase(dll, "msvcr") || starts_with_nocase(dll, "ucrtbase") ||
           starts_with_nocase(dll, "api-ms-win-crt-");
}
// A C++ name of the MSVC runtime imported from the C runtime: operator new
// and delete (??2@ ??3@ ??_U@ ??_V@), C++ exceptions (_CxxThrowException,
// __CxxFrameHandler*), type_info and std:: (names that hold "@std@@").
// (_purecall, which the kit's own runtime imports, is not one.)
bool is_msvc_cxx_name(const std::string& name) {
    static const char* const prefixes[] = {"??2@", "??3@", "??_U@", "??_V@", "_CxxThrowException",
                                           "__CxxFrameHandler", "??_7type_info@@", "??1type_info@@",
                                           "?terminate@@", "__RTDynamicCast", "__RTtypeid"};
    for (const char* p : prefixes) {
        if (name.compare(0, std::strlen(p), p) == 0) return true;
    }
    return name.find("@std@@") != std::string::npos;
}
// A name of the GNU C++ ABI: Itanium mangling (_Z...), its personality
// routine and unwinder. (A statically linked MinGW build imports none of
// them, but MinGW's DLL startup takes _amsg_exit from msvcrt.dll, which the
// MSVC toolchains take from their own runtime and the kit's runtime does not
// use.)
bool is_gnu_abi_name(const std::string& name) {
    return name.compare(0, 2, "_Z") == 0 || name.compare(0, 17, "__gxx_personality") == 0 ||
           name.compare(0, 8, "_Unwind_") == 0 || name.compare(0, 6, "__cxa_") == 0;
}

// How many C++ runtime imports are named.
const size_t cxx_runtime_listed = 5;

class pe_reader {
public:
    explicit pe_reader(const byte_source& file)
        : file_(file), names_("a PE file", file.size()), imported_("a PE file", file.size(), "imported") {}

    // Reads what the headers let it: damage in one table (exports, imports,
    // resources) is noted in facts.damage and the others are still read.
    read_outcome read(module_facts& facts) {
        facts.format = module_facts::pe;
        facts.description = "an MZ file";
        unsigned char dos[64];
        if (!file_.read(0, dos, sizeof dos)) return read_outcome::damage("an MZ file too short for its header");
        const uint32_t pe_at = le32(dos + 0x3C);
        unsigned char head[24];
        if (!file_.read(pe_at, head, sizeof head) || std::memcmp(head, "PE\0\0", 4) != 0) {
            return read_outcome::damage("an MZ file without a PE header (a DOS program)");
        }
        const uint16_t machine = le16(head + 4);
        const uint16_t section_count = le16(head + 6);
        const uint16_t optional_size = le16(head + 20);
        const uint16_t characteristics = le16(head + 22);

        // The optional header: its magic, the size of the headers, the data directories.
        unsigned char optional[240];
        std::memset(optional, 0, sizeof optional);
        const size_t optional_read = optional_size < sizeof optional ? optional_size : sizeof optional;
        if (optional_read < 2 || !file_.read(uint64_t(pe_at) + 24, optional, optional_read)) {
            return read_outcome::damage("a PE file without its optional header");
        }
        const uint16_t magic = le16(optional);
        size_t directories_at;
        if (magic == 0x10b) directories_at = 96;
        else if (magic == 0x20b) directories_at = 112;
        else return read_outcome::damage("a PE file with an optional header of unknown kind");
        if (optional_read < directories_at) return read_outcome::damage("a PE file with a short optional header");
        wide_ = magic == 0x20b;
        facts.description = std::string(magic == 0x10b ? "PE32 (" : "PE32+ (") + machine_name(machine) +
                            ((characteristics & 0x2000) ? ") DLL" : ") executable");
        headers_size_ = le32(optional + 60);
        uint32_t directory_count = le32(optional + directories_at - 4);
        const size_t room = (optional_read - directories_at) / 8;
        if (directory_count > room) directory_count = static_cast<uint32_t>(room);

        // The sections: where each address range lies in the file.
        const uint64_t sections_at = uint64_t(pe_at) + 24 + optional_size;
        std::vector<unsigned char> table;
        if (!file_.read_range(sections_at, uint64_t(section_count) * 40, table)) {
            return read_outcome::damage("a PE file whose section table lies outside it");
        }
        for (size_t i = 0; i < section_count; ++i) {
            const unsigned char* s = &table[i * 40];
            sections_.push_back(section{le32(s + 12), le32(s + 16), le32(s + 20)});
        }

        auto directory = [&](uint32_t index, uint32_t& rva) {
            rva = 0;
            if (index < directory_count) rva = le32(optional + directories_at + index * 8);
        };
        // Damage in one table is noted (the first one found) and the reading
        // goes on with the next; a refusal ends it.
        auto note = [&](const read_outcome& outcome) {
            if (outcome.result == read_outcome::damaged && facts.damage.empty()) facts.damage = outcome.why;
            return outcome.result != read_outcome::refused;
        };
        uint32_t rva;
        directory(0, rva);
        facts.exports_read = true;
        if (rva != 0) {
            read_outcome exports = read_exports(rva, facts);
            if (!exports.fine()) {
                facts.exports.clear();
                facts.exports_read = false;
                if (!note(exports)) return exports;
            }
        }
        directory(1, rva);
        if (rva != 0) {
            read_outcome imports = read_imports(rva, facts);
            if (!note(imports)) return imports;
        }
        // The resource directory's size is not used: Windows finds the
        // resources by the tree alone, so a size that understates the tree
        // hides nothing; the tree is read within its section's bytes.
        directory(2, rva);
        if (rva != 0) {
            read_outcome version = read_resources(rva, facts);
            if (!version.fine()) {
                facts.has_version = false;
                facts.version_tags.clear();
                facts.version.clear();
                if (!note(version)) return version;
            }
        }
        return read_outcome::good();
    }

private:
    struct section {
        uint32_t address;    // VirtualAddress
        uint32_t raw_size;   // SizeOfRawData: the bytes the file holds
        uint32_t raw_at;     // PointerToRawData
    };

    // The file offset of the address range [rva, rva + size) and how many
    // bytes of the file follow it within its section (or within the headers);
    // false when the range does not lie in the file's bytes of one section.
    bool locate(uint32_t rva, uint64_t size, uint64_t& offset, uint64_t& room) const {
        bool found = false;
        for (const section& s : sections_) {
            if (rva < s.address || rva - s.address >= s.raw_size) continue;
            room = s.raw_size - (rva - s.address);
            offset = uint64_t(s.raw_at) + (rva - s.address);
            found = true;
            break;
        }
        if (!found && rva < headers_size_) {
            offset = rva;
            room = headers_size_ - rva;
            found = true;
        }
        if (!found) return false;
        // What the headers claim, cut to what the file holds.
        const uint64_t held = offset < file_.size() ? file_.size() - offset : 0;
        if (room > held) room = held;
        return size <= room;
    }
    bool read_at(uint32_t rva, uint64_t size, std::vector<unsigned char>& out) const {
        out.clear();
        if (size == 0) return true;
        uint64_t offset, room;
        return locate(rva, size, offset, room) && file_.read_range(offset, size, out);
    }
    bool read_at(uint32_t rva, void* out, size_t size) const {
        uint64_t offset, room;
        return locate(rva, size, offset, room) && file_.read(offset, out, size);
    }
    // The NUL-terminated text at rva, read in growing pieces and never more
    // than read_limits::name_bytes: too_long when it has no end within them.
    enum text_result { text_ok, text_damaged, text_too_long };
    text_result text_at(uint32_t rva, std::string& out) const {
        out.clear();
        uint64_t offset, room;
        if (!locate(rva, 1, offset, room)) return text_damaged;
        size_t piece = 256;
        std::vector<char> buffer;
        while (out.size() < room) {
            size_t want = piece;
            if (want > room - out.size()) want = static_cast<size_t>(room - out.size());
            buffer.resize(want);
            if (!file_.read(offset + out.size(), buffer.data(), want)) return text_damaged;
            const void* nul = std::memchr(buffer.data(), '\0', want);
            size_t take = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buffer.data()) : want;
            out.append(buffer.data(), take);
            if (out.size() > read_limits::name_bytes) return text_too_long;
            if (nul) return text_ok;
            if (piece < (64u << 10)) piece *= 2;
        }
        return text_damaged;
    }

    read_outcome read_exports(uint32_t rva, module_facts& facts) {
        const read_outcome outside = read_outcome::damage("a PE file whose export table lies outside it");
        unsigned char header[40];
        if (!read_at(rva, header, sizeof header)) return outside;
        const uint32_t base = le32(header + 16);
        const uint32_t function_count = le32(header + 20);
        const uint32_t name_count = le32(header + 24);
        const uint32_t functions_at = le32(header + 28);
        const uint32_t names_at = le32(header + 32);
        const uint32_t ordinals_at = le32(header + 36);
        // An ordinal is 16 bits: no table holds more than 65536 addresses.
        if (function_count > 65536 || name_count > 65536) {
            return read_outcome::refuse("a PE file whose export table counts " +
                                        std::to_string(function_count > name_count ? function_count : name_count) +
                                        " entries, more than 65536");
        }
        std::vector<unsigned char> functions, names, ordinals;
        if (!read_at(functions_at, uint64_t(function_count) * 4, functions) ||
            !read_at(names_at, uint64_t(name_count) * 4, names) ||
            !read_at(ordinals_at, uint64_t(name_count) * 2, ordinals)) {
            return outside;
        }
        std::vector<bool> named(function_count, false);
        std::string name;
        for (size_t i = 0; i < name_count; ++i) {
            const uint16_t index = le16(&ordinals[i * 2]);
            if (index >= function_count) {
                return read_outcome::damage("a PE file whose export table names an address it does not hold");
            }
            named[index] = true;
            switch (text_at(le32(&names[i * 4]), name)) {
            case text_ok: break;
            case text_damaged: return read_outcome::damage("a PE file with an export name outside it");
            case text_too_long:
                return read_outcome::refuse("a PE file with an export name longer than " +
                                            std::to_string(read_limits::name_bytes) + " bytes");
            }
            read_outcome fits = names_.take(name.size());
            if (!fits.fine()) return fits;
            facts.exports.push_back(name);
        }
        for (size_t i = 0; i < function_count; ++i) {
            if (named[i] || le32(&functions[i * 4]) == 0) continue;
            // Made up here, not read: at most one per address of the table.
            read_outcome fits = names_.take_made();
            if (!fits.fine()) return fits;
            facts.exports.push_back("ordinal " + std::to_string(uint64_t(base) + i));
        }
        return read_outcome::good();
    }

    // The import table: 20-byte descriptors (the lookup table, a time stamp,
    // a forwarder chain, the DLL's name, the address table) up to one of
    // zeros, each lookup table a list of thunks (an ordinal or the address of
    // a hint and a name) up to a zero one. The DLL names are listed; the
    // functions' names are read only to find the C++ runtime and the GNU ABI.
    read_outcome read_imports(uint32_t rva, module_facts& facts) {
        const read_outcome outside = read_outcome::damage("a PE file whose import table lies outside it");
        const uint32_t thunk_size = wide_ ? 8 : 4;
        size_t thunks = 0;
        std::string dll, name;
        for (uint64_t at = rva;; at += 20) {
            unsigned char d[20];
            if (at > 0xFFFFFFFFu - 20 || !read_at(static_cast<uint32_t>(at), d, sizeof d)) return outside;
            const uint32_t lookup = le32(d) ? le32(d) : le32(d + 16);
            const uint32_t name_at = le32(d + 12);
            if (name_at == 0 && lookup == 0) break;
            switch (text_at(name_at, dll)) {
            case text_ok: break;
            case text_damaged: return read_outcome::damage("a PE file with an imported DLL name outside it");
            case text_too_long:
                return read_outcome::refuse("a PE file with an imported DLL name longer than " +
                                            std::to_string(read_limits::name_bytes) + " bytes");
            }
            read_outcome fits = imported_.take(dll.size());
            if (!fits.fine()) return fits;
            if (facts.imports.size() < read_limits::imports) {
                facts.imports.push_back(dll.substr(0, read_limits::import_name_bytes));
            } else {
                ++facts.imports_more;
            }
            if (is_msvc_cxx_dll(dll)) add_cxx(facts, dll);
            // A runtime DLL of the GNU toolchain is the plainest sign: it
            // stands before any name found so far.
            if (is_gnu_runtime_dll(dll) && !gnu_by_dll_) {
                facts.gnu_abi = "it imports " + cut(dll);
                gnu_by_dll_ = true;
            }
            if (lookup == 0) continue;
            for (uint64_t t = lookup;; t += thunk_size) {
                if (++thunks > read_limits::import_thunks) {
                    return read_outcome::refuse("a PE file that imports more than " +
                                                std::to_string(read_limits::import_thunks) + " functions");
                }
                unsigned char thunk[8];
                if (t > 0xFFFFFFFFu - thunk_size || !read_at(static_cast<uint32_t>(t), thunk, thunk_size)) return outside;
                const uint64_t value = wide_ ? uint64_t(le32(thunk)) | (uint64_t(le32(thunk + 4)) << 32) : le32(thunk);
                if (value == 0) break;
                const bool by_ordinal = wide_ ? (value >> 63) != 0 : (value >> 31) != 0;
                if (by_ordinal) continue;
                switch (text_at(static_cast<uint32_t>(value & 0x7FFFFFFFu) + 2, name)) {
                case text_ok: break;
                case text_damaged: return read_outcome::damage("a PE file with an imported name outside it");
                case text_too_long:
                    return read_outcome::refuse("a PE file with an imported name longer than " +
                                                std::to_string(read_limits::name_bytes) + " bytes");
                }
                fits = imported_.take(name.size());
                if (!fits.fine()) return fits;
                if (is_c_runtime_dll(dll) && is_msvc_cxx_name(name)) add_cxx(facts, cut(name) + " from " + dll);
                if (is_gnu_abi_name(name) && facts.gnu_abi.empty()) {
                    facts.gnu_abi = "it imports " + cut(name) + " from " + cut(dll) + ", a GNU C++ name";
                }
                if (starts_with_nocase(dll, "msvcrt.dll") && name == "_amsg_exit" && facts.gnu_abi.empty()) {
                    facts.gnu_abi = "it imports _amsg_exit from " + cut(dll) + ", MinGW's DLL startup";
                }
            }
        }
        return read_outcome::good();
    }
    static std::string cut(const std::string& text) { return text.substr(0, read_limits::import_name_bytes); }
    static void add_cxx(module_facts& facts, const std::string& what) {
        if (facts.cxx_runtime.size() < cxx_runtime_listed) facts.cxx_runtime.push_back(cut(what));
    }

    // One directory of the resource tree at offset (from the tree's start):
    // its entries as (name or id, offset) pairs. The directory must lie in
    // the file's bytes of the tree's section.
    bool resource_directory(uint32_t at, std::vector<std::pair<uint32_t, uint32_t>>& entries) const {
        entries.clear();
        unsigned char header[16];
        if (at > 0xFFFFFFFFu - resource_rva_ - sizeof header) return false;
        if (!read_at(resource_rva_ + at, header, sizeof header)) return false;
        const uint64_t count = uint64_t(le16(header + 12)) + le16(header + 14);
        std::vector<unsigned char> bytes;
        if (!read_at(resource_rva_ + at + 16, count * 8, bytes)) return false;
        for (size_t i = 0; i < count; ++i) entries.emplace_back(le32(&bytes[i * 8]), le32(&bytes[i * 8 + 4]));
        return true;
    }

    read_outcome read_resources(uint32_t rva, module_facts& facts) {
        const read_outcome damaged = read_outcome::damage("a PE file with a damaged resource tree");
        resource_rva_ = rva;
        const uint32_t subdirectory = 0x80000000u;
        // Type 16 (the version), then its first name, then its first language.
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        if (!resource_directory(0, entries)) return damaged;
        uint32_t next = 0;
        bool found = false;
        for (const auto& e : entries) {
            if (e.first == 16) {
                next = e.second;
                found = true;
                break;
            }
        }
        if (!found) return read_outcome::good();
        for (int level = 2; level <= 3; ++level) {
            if (!(next & subdirectory)) return damaged;
            if (!resource_directory(next & ~subdirectory, entries)) return damaged;
            if (entries.empty()) return read_outcome::good();
            next = entries.front().second;
        }
        if (next & subdirectory) {
            return read_outcome::damage("a PE file whose resource tree is deeper than three levels");
        }
        unsigned char entry[16];
        if (next > 0xFFFFFFFFu - resource_rva_ - sizeof entry || !read_at(resource_rva_ + next, entry, sizeof entry)) {
            return damaged;
        }
        const uint32_t data_rva = le32(entry);
        const uint32_t data_size = le32(entry + 4);
        if (data_size > read_limits::version_bytes) {
            return read_outcome::refuse("a PE file whose version resource is larger than " +
                                        std::to_string(read_limits::version_bytes) + " bytes");
        }
        std::vector<unsigned char> data;
        if (!read_at(data_rva, data_size, data)) {
            return read_outcome::damage("a PE file whose version resource lies outside it");
        }
        return read_version(data, facts);
    }

    // VS_VERSIONINFO { fixed file info; StringFileInfo { string table "080904b0"
    // { String "InternalName" = "lock", ... } ... }; VarFileInfo { ... } }.
    static read_outcome read_version(const std::vector<unsigned char>& data, module_facts& facts) {
        const read_outcome damaged = read_outcome::damage("a PE file with a damaged version resource");
        version_block root;
        if (!read_block(data, 0, data.size(), false, root) || root.key != "VS_VERSION_INFO") return damaged;
        facts.has_version = true;
        // Each child begins at a 4-byte boundary; fewer than 6 bytes left is padding.
        auto children = [&](const version_block& parent, bool text, auto&& each) {
            for (size_t at = parent.children_at; at < parent.end && parent.end - at >= 6;) {
                version_block child;
                if (!read_block(data, at, parent.end, text, child)) return false;
                if (!each(child)) return false;
                at = align4(child.end);
            }
            return true;
        };
        bool ok = children(root, false, [&](const version_block& info) {
            if (info.key != "StringFileInfo") return true;
            return children(info, false, [&](const version_block& table) {
                if (table.key.size() == 8 && is_hex(table.key)) {
                    facts.version_tags.push_back("language/code page " + table.key.substr(0, 4) + "/" +
                                                 table.key.substr(4));
                } else {
                    facts.version_tags.push_back(table.key);
                }
                return children(table, true, [&](const version_block& text) {
                    bool ends = false;
                    const size_t room = text.end - text.value_at;
                    const size_t bytes = size_t(text.value_length) * 2 < room ? size_t(text.value_length) * 2 : room;
                    const size_t stop = text.value_at + bytes;
                    facts.version.emplace_back(text.key, utf16_text(data, text.value_at, stop, &ends, nullptr));
                    return true;
                });
            });
        });
        return ok ? read_outcome::good() : damaged;
    }

    const byte_source& file_;
    export_budget names_;
    export_budget imported_;
    std::vector<section> sections_;
    uint32_t headers_size_ = 0;
    uint32_t resource_rva_ = 0;
    bool wide_ = false;       // PE32+: 64-bit import thunks
    bool gnu_by_dll_ = false;  // facts.gnu_abi names a GNU runtime DLL
};

}  // namespace

void read_pe(const byte_source& file, module_facts& facts) {
    facts.version_source = "version resource";
    facts.no_version = "no version resource";
    read_outcome outcome = pe_reader(file).read(facts);
    if (outcome.result == read_outcome::refused) {
        record_failure(outcome, facts);
    } else if (outcome.result == read_outcome::damaged) {
        // Damaged before any table: nothing of the module is known but its format.
        facts.format = module_facts::pe;
        facts.damage = outcome.why;
        facts.exports_read = false;
    }
}

}  // namespace vorn_host
