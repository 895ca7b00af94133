/*
 * Reads an ELF module's exports, needed libraries, C++ runtime imports and version record into
 * module_facts. read_elf checks the identification bytes and picks the 32-bit or 64-bit
 * elf_reader, whose read() walks the section headers and passes dynamic symbol and dynamic
 * sections to their own methods. Headers and tables are copied straight into the structs of
 * <elf.h>, so the file must have the host's byte order. Sizes are checked against the file and the
 * read limits before memory is allocated for them, and one reader's running totals span all its
 * sections. The first failure ends the walk and goes to record_failure.
 */
#include "module_file/elf_reader.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "module_file/export_budget.h"
#include "module_file/read_outcome.h"

#if defined(__has_include)
#if __has_include(<elf.h>)
#include <elf.h>
// Guards everything that needs the ELF types; without the header, read_elf only describes the file
// as not read on this platform.
#define VORN_HAVE_ELF_H 1
#endif
#endif

namespace vorn_host {

bool looks_like_elf(const byte_source& file) {
    unsigned char magic[4];
    // The literal is in two parts because E is a hex digit and would otherwise be taken into the
    // \x7f escape. A file under four bytes fails the read and is not ELF.
    return file.read(0, magic, sizeof magic) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

namespace {

// Splits the record at NUL bytes, then each entry at its first =. For "api=3\0debug\0" the first
// entry ends at 5 and gives the pair api, 3; the second ends at 11 and, having no =, becomes a
// tag. has_version is set even when the record is empty.
void read_version_record(const std::vector<unsigned char>& bytes, module_facts& facts) {
    facts.has_version = true;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const size_t size = bytes.size();
    size_t at = 0;
    while (at < size) {
        const void* nul = std::memchr(data + at, '\0', size - at);
        // A last entry without a NUL runs to the end of the record; at then becomes size + 1,
        // which ends the loop.
        size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size;
        std::string entry(data + at, end - at);
        at = end + 1;
        // Skips the empty entries that padding or doubled NULs produce.
        if (entry.empty()) continue;
        size_t eq = entry.find('=');
        if (eq == std::string::npos) facts.version_tags.push_back(entry);
        else facts.version.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
}

#if defined(VORN_HAVE_ELF_H)

// The ELF types of one class.
struct elf32 {
    using ehdr = Elf32_Ehdr;
    using shdr = Elf32_Shdr;
    using sym = Elf32_Sym;
    using dyn = Elf32_Dyn;
    // The info byte holds the binding in its upper four bits and the type in its lower four: 0x12
    // is binding 1 (global) and type 2 (function).
    static unsigned char bind(unsigned char info) { return ELF32_ST_BIND(info); }
    static unsigned char type(unsigned char info) { return ELF32_ST_TYPE(info); }
};
struct elf64 {
    using ehdr = Elf64_Ehdr;
    using shdr = Elf64_Shdr;
    using sym = Elf64_Sym;
    using dyn = Elf64_Dyn;
    static unsigned char bind(unsigned char info) { return ELF64_ST_BIND(info); }
    static unsigned char type(unsigned char info) { return ELF64_ST_TYPE(info); }
};

std::string machine_name(unsigned machine) {
    switch (machine) {
    case EM_386: return "i386";
    case EM_X86_64: return "x86-64";
    case EM_ARM: return "ARM";
    case EM_AARCH64: return "AArch64";
    default: return "machine " + std::to_string(machine);
    }
}

// A string table, read whole once (within read_limits::table_bytes).
// How many C++ runtime imports are named.
const size_t cxx_runtime_listed = 5;

// Whether an imported name is one of the C++ runtime's: std:: (mangled
// _ZSt, _ZNSt, _ZNKSt, _ZTVSt, _ZTISt ...), operator new and delete, and the
// C++ ABI's __cxa_ and __gxx_ entry points.
bool is_cxx_runtime(const char* name, size_t length) {
    // (__cxa_finalize and __cxa_atexit come with the C library: not listed.)
    static const char* const prefixes[] = {
        "_ZSt", "_ZNSt", "_ZNKSt", "_ZTVSt", "_ZTISt", "_ZTSSt", "_ZTVN10__cxxabiv", "_Znw", "_Zna", "_ZdlPv", "_ZdaPv",
        "__cxa_throw", "__cxa_begin_catch", "__cxa_end_catch", "__cxa_allocate_exception", "__cxa_free_exception",
        "__cxa_rethrow", "__cxa_guard_", "__cxa_pure_virtual", "__cxa_deleted_virtual", "__cxa_bad_", "__gxx_personality"};
    for (const char* p : prefixes) {
        const size_t n = std::strlen(p);
        // The length is compared first, so memcmp never reads past a name shorter than the prefix.
        if (length >= n && std::memcmp(name, p, n) == 0) return true;
    }
    return false;
}

// loaded is separate from bytes because a table of size zero loads successfully and leaves bytes
// empty.
struct string_table {
    std::vector<unsigned char> bytes;
    bool loaded = false;
};

// E supplies the struct layouts, so one body serves both classes. The source is held by reference
// and must outlive the reader; the totals are never reset, so each file needs a new reader.
template <typename E>
class elf_reader {
public:
    explicit elf_reader(const byte_source& file) : file_(file), names_("an ELF file", file.size()) {}

    read_outcome read(module_facts& facts) {
        if (!file_.read(0, &header_, sizeof header_)) {
            return read_outcome::damage("an ELF file too short for its header");
        }
        const char* kind = header_.e_type == ET_DYN ? " shared object" : header_.e_type == ET_EXEC ? " executable" : "";
        // The header is 52 bytes in the 32-bit class and 64 in the other, so its size tells which
        // one E is. The description is set this early because the next failure message builds on
        // it.
        facts.description = std::string(sizeof(typename E::ehdr) == sizeof(Elf32_Ehdr) ? "ELF 32-bit " : "ELF 64-bit ") +
                            machine_name(header_.e_machine) + kind;
        if (header_.e_shoff == 0) return read_outcome::damage(facts.description + " without section headers");
        // The headers are read as one array of structs, which works only when the file's entry
        // size equals the struct's.
        if (header_.e_shentsize != sizeof(typename E::shdr)) {
            return read_outcome::damage("an ELF file with odd section headers");
        }
        // Extended numbering: the counts live in section 0.
        typename E::shdr first;
        if (!section_at(0, first)) return read_outcome::damage("an ELF file whose section headers lie outside it");
        // e_shnum is a 16-bit field; when it is 0, the real count stands in sh_size of section 0.
        const uint64_t count = header_.e_shnum ? header_.e_shnum : static_cast<uint64_t>(first.sh_size);
        // The cap is tested before the multiplication, so the product stays below about 1 GiB and
        // cannot wrap.
        if (count >= 0xFFFFFFu || !file_.inside(header_.e_shoff, count * sizeof first)) {
            return read_outcome::damage("an ELF file whose section headers lie outside it");
        }
        // Such a table does fit in the file, so it is refused for its size and not called damaged.
        // With 64-byte headers the limit is 1,048,576 sections.
        if (count * sizeof first > read_limits::table_bytes) {
            return read_outcome::refuse("an ELF file with more than " +
                                        std::to_string(read_limits::table_bytes / sizeof first) + " sections");
        }
        std::vector<typename E::shdr> sections(static_cast<size_t>(count));
        if (count && !file_.read(header_.e_shoff, sections.data(), sections.size() * sizeof first)) {
            return read_outcome::damage("an ELF file whose section headers lie outside it");
        }
        // An index too large for the 16-bit field is marked SHN_XINDEX, and the real one stands in
        // sh_link of section 0.
        const uint64_t names = header_.e_shstrndx == SHN_XINDEX ? first.sh_link : header_.e_shstrndx;
        typename E::shdr names_section;
        if (!section_at(names, names_section)) return read_outcome::damage("an ELF file without section names");
        // Shared by all passes of the loop, so the name table is loaded and charged once, not for
        // each section.
        string_table section_names;

        for (const typename E::shdr& s : sections) {
            if (s.sh_type == SHT_DYNSYM) {
                read_outcome symbols = read_symbols(s, facts);
                if (!symbols.fine()) return symbols;
            }
            if (s.sh_type == SHT_DYNAMIC) {
                read_outcome needed = read_needed(s, facts);
                if (!needed.fine()) return needed;
            }
            std::string name;
            const bool named = s.sh_type != SHT_NOBITS && text_at(names_section, section_names, s.sh_name, name);
            // text_at returns false both for an unreadable name and for a spent budget. The first
            // only leaves the section unnamed; the second has to end the walk, and only this flag
            // tells them apart.
            if (over_budget_) return over_budget();
            if (named && name == ".vorn_version") {
                if (!file_.inside(s.sh_offset, s.sh_size)) {
                    return read_outcome::damage("an ELF file whose .vorn_version lies outside it");
                }
                if (s.sh_size > read_limits::version_bytes) {
                    return read_outcome::refuse("an ELF file whose .vorn_version is larger than " +
                                                std::to_string(read_limits::version_bytes) + " bytes");
                }
                if (!charge(s.sh_size)) return over_budget();
                std::vector<unsigned char> record;
                if (!file_.read_range(s.sh_offset, s.sh_size, record)) {
                    return read_outcome::damage("an ELF file whose .vorn_version lies outside it");
                }
                read_version_record(record, facts);
            }
        }
        // Reached only when every section went through. A walk that fails earlier may already have
        // added exports or imports, but it does not set exports_read here.
        facts.format = module_facts::elf;
        facts.exports_read = true;
        return read_outcome::good();
    }

private:
    bool section_at(uint64_t i, typename E::shdr& out) const {
        // The same cap as for the section count; it keeps i * sizeof out small. The header comes
        // straight from the file because section 0 is needed before the count is known.
        if (i >= 0xFFFFFFu) return false;
        return file_.read(header_.e_shoff + i * sizeof out, &out, sizeof out);
    }
    // Counts bytes about to be read into a table against
    // read_limits::all_tables_bytes (sections may describe the same bytes
    // many times over).
    bool charge(uint64_t bytes) {
        // tables_read_ never exceeds the limit, so the subtraction cannot wrap, as adding bytes
        // first might. With 200 of the 256 MiB used, a 64 MiB table is over the remaining 56 and
        // is not counted.
        if (bytes > read_limits::all_tables_bytes - tables_read_) {
            over_budget_ = true;
            return false;
        }
        tables_read_ += bytes;
        return true;
    }
    read_outcome over_budget() const {
        return read_outcome::refuse("an ELF file whose tables add up to more than " +
                                    std::to_string(read_limits::all_tables_bytes) + " bytes");
    }
    // Loads a string table section (once); false when it lies outside the
    // file, holds no bytes or is larger than read_limits::table_bytes.
    bool load(const typename E::shdr& table, string_table& strings) {
        // The flag belongs to strings and not to the section, so a string_table must be used with
        // one section only; with another it would return the first one's bytes.
        if (strings.loaded) return true;
        if (table.sh_type == SHT_NOBITS || table.sh_size > read_limits::table_bytes) return false;
        // The range is checked before the charge, so a table outside the file uses up none of the
        // budget.
        if (!file_.inside(table.sh_offset, table.sh_size) || !charge(table.sh_size)) return false;
        if (!file_.read_range(table.sh_offset, table.sh_size, strings.bytes)) return false;
        strings.loaded = true;
        return true;
    }
    // The NUL-terminated text at offset within a string table section.
    bool text_at(const typename E::shdr& table, string_table& strings, uint64_t offset, std::string& out) {
        if (!load(table, strings) || offset >= strings.bytes.size()) return false;
        const char* start = reinterpret_cast<const char*>(strings.bytes.data()) + offset;
        const void* end = std::memchr(start, '\0', static_cast<size_t>(strings.bytes.size() - offset));
        // Text that runs to the end of the table without a NUL is rejected, not cut.
        if (!end) return false;
        out.assign(start, static_cast<const char*>(end));
        return true;
    }
    // The libraries the dynamic section names (DT_NEEDED), in its order.
    read_outcome read_needed(const typename E::shdr& table, module_facts& facts) {
        const read_outcome damaged = read_outcome::damage("an ELF file with a damaged dynamic section");
        if (table.sh_entsize != sizeof(typename E::dyn) || !file_.inside(table.sh_offset, table.sh_size)) return damaged;
        if (table.sh_size > read_limits::table_bytes) {
            return read_outcome::refuse("an ELF file whose dynamic section is larger than " +
                                        std::to_string(read_limits::table_bytes) + " bytes");
        }
        typename E::shdr strings_section;
        if (!section_at(table.sh_link, strings_section)) return damaged;
        if (!charge(table.sh_size)) return over_budget();
        // Bytes left over after the last whole entry are ignored: with 16-byte entries, a 40-byte
        // section yields 2.
        const size_t count = static_cast<size_t>(table.sh_size / sizeof(typename E::dyn));
        std::vector<typename E::dyn> entries(count);
        if (count && !file_.read(table.sh_offset, entries.data(), count * sizeof(typename E::dyn))) return damaged;
        string_table strings;
        std::string name;
        for (const typename E::dyn& entry : entries) {
            // DT_NULL ends the list; whatever follows it in the section is not part of it.
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED) continue;
            // A needed library whose name cannot be read fails the whole file, unlike an
            // unreadable section name, which read() passes over.
            if (!text_at(strings_section, strings, entry.d_un.d_val, name)) return over_budget_ ? over_budget() : damaged;
            // Past the limit the libraries are only counted: of 300, 256 are listed and
            // imports_more gets 44.
            if (facts.imports.size() < read_limits::imports) {
                facts.imports.push_back(name.substr(0, read_limits::import_name_bytes));
            } else {
                ++facts.imports_more;
            }
        }
        return read_outcome::good();
    }
    read_outcome read_symbols(const typename E::shdr& table, module_facts& facts) {
        const read_outcome damaged = read_outcome::damage("an ELF file with a damaged dynamic symbol table");
        if (table.sh_entsize != sizeof(typename E::sym) || !file_.inside(table.sh_offset, table.sh_size)) return damaged;
        if (table.sh_size > read_limits::table_bytes) {
            return read_outcome::refuse("an ELF file whose dynamic symbol table is larger than " +
                                        std::to_string(read_limits::table_bytes) + " bytes");
        }
        typename E::shdr strings_section;
        if (!section_at(table.sh_link, strings_section)) return damaged;
        // load() would also turn down a table this large, but with a plain false that ends up
        // reported as damage; testing here gives the refusal.
        if (strings_section.sh_size > read_limits::table_bytes) {
            return read_outcome::refuse("an ELF file whose dynamic string table is larger than " +
                                        std::to_string(read_limits::table_bytes) + " bytes");
        }
        const size_t count = static_cast<size_t>(table.sh_size / sizeof(typename E::sym));
        if (!charge(table.sh_size)) return over_budget();
        std::vector<typename E::sym> symbols(count);
        if (count && !file_.read(table.sh_offset, symbols.data(), count * sizeof(typename E::sym))) return damaged;
        string_table strings;
        // Entry 0 of a symbol table is reserved and undefined, so the walk starts at 1.
        for (size_t i = 1; i < count; ++i) {
            const typename E::sym& symbol = symbols[i];
            // Undefined symbols are the module's imports. Their names are examined only until five
            // runtime names are found; later ones fall through to the next test, which skips them.
            if (symbol.st_shndx == SHN_UNDEF && facts.cxx_runtime.size() < cxx_runtime_listed) {
                if (!load(strings_section, strings)) return over_budget_ ? over_budget() : damaged;
                if (symbol.st_name >= strings.bytes.size()) return damaged;
                const char* start = reinterpret_cast<const char*>(strings.bytes.data()) + symbol.st_name;
                const size_t room = strings.bytes.size() - symbol.st_name;
                const void* end = std::memchr(start, '\0', room);
                if (!end) return damaged;
                const size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
                // These names do not go through names_; the cap of five and the cut at 200
                // characters bound them instead.
                if (is_cxx_runtime(start, length)) facts.cxx_runtime.emplace_back(start, std::min<size_t>(length, 200));
                continue;
            }
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx == SHN_ABS) continue;
            unsigned char bind = E::bind(symbol.st_info);
            unsigned char type = E::type(symbol.st_info);
            // The visibility is in the low two bits of st_other. Hidden and internal symbols
            // cannot be reached from other modules, so they are not exports.
            unsigned char visibility = symbol.st_other & 0x3;
            if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
            if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
            // Leaves out section, file and untyped symbols, so that only functions, data and
            // thread-local variables are listed.
            if (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC && type != STT_TLS) continue;
            // The name's length is known before it is copied, so one name
            // that many symbols share is charged each time and never copied
            // beyond the budget.
            if (!load(strings_section, strings)) return over_budget_ ? over_budget() : damaged;
            if (symbol.st_name >= strings.bytes.size()) return damaged;
            const char* start = reinterpret_cast<const char*>(strings.bytes.data()) + symbol.st_name;
            const void* end = std::memchr(start, '\0', strings.bytes.size() - symbol.st_name);
            if (!end) return damaged;
            const size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
            // Has to come before the copy: a name that does not fit ends the read without being
            // added.
            read_outcome fits = names_.take(length);
            if (!fits.fine()) return fits;
            facts.exports.emplace_back(start, length);
        }
        return read_outcome::good();
    }

    const byte_source& file_;
    typename E::ehdr header_;
    export_budget names_;
    uint64_t tables_read_ = 0;
    bool over_budget_ = false;
};

#endif  // VORN_HAVE_ELF_H

}  // namespace

// The defaults are set first, so each early return leaves format as other and a stated reason for
// the absent version.
void read_elf(const byte_source& file, module_facts& facts) {
    facts.format = module_facts::other;
    facts.version_source = ".vorn_version";
    facts.no_version = "no .vorn_version section";
#if defined(VORN_HAVE_ELF_H)
    // The identification bytes have the same layout in both classes, so they can be read before
    // the class is known.
    unsigned char ident[EI_NIDENT];
    if (!file.read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        facts.description = "not an ELF file";
        return;
    }
    const uint16_t probe = 1;
    // On a little-endian host the low byte of 1 is stored first, so the first byte reads 1; on a
    // big-endian host it reads 0.
    const bool little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    // Nothing in the reader swaps bytes, so with the other order every size and offset would come
    // out wrong.
    if (ident[EI_DATA] != (little ? ELFDATA2LSB : ELFDATA2MSB)) {
        facts.description = "an ELF file of the other byte order";
        return;
    }
    read_outcome outcome;
    // Each branch builds a fresh reader, so the budgets start at zero for this file.
    if (ident[EI_CLASS] == ELFCLASS32) outcome = elf_reader<elf32>(file).read(facts);
    else if (ident[EI_CLASS] == ELFCLASS64) outcome = elf_reader<elf64>(file).read(facts);
    else outcome = read_outcome::damage("an ELF file of an unknown class");
    if (!outcome.fine()) record_failure(outcome, facts);
#else
    (void)file;
    (void)read_version_record;
    facts.description = "ELF module files are not read on this platform";
#endif
}

}  // namespace vorn_host
