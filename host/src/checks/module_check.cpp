#include "checks/module_check.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "boundary/loader.h"

#if defined(__has_include)
#if __has_include(<elf.h>)
#include <elf.h>
#define VORN_HAVE_ELF_H 1
#endif
#endif

namespace vorn_host {

std::string module_facts::fact(const std::string& key) const {
    for (const auto& entry : version) {
        if (entry.first == key) return entry.second;
    }
    return std::string();
}

namespace {

void read_version_record(const char* data, size_t size, module_facts& facts) {
    facts.has_version = true;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\0') ++end;
        std::string entry(data + at, end - at);
        at = end + 1;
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
    static unsigned char bind(unsigned char info) { return ELF32_ST_BIND(info); }
    static unsigned char type(unsigned char info) { return ELF32_ST_TYPE(info); }
};
struct elf64 {
    using ehdr = Elf64_Ehdr;
    using shdr = Elf64_Shdr;
    using sym = Elf64_Sym;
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

template <typename E>
class elf_reader {
public:
    explicit elf_reader(const std::string& image) : image_(image) {}

    bool read(module_facts& facts) {
        if (image_.size() < sizeof(typename E::ehdr)) return fail(facts, "an ELF file too short for its header");
        std::memcpy(&header_, image_.data(), sizeof header_);
        const char* kind = header_.e_type == ET_DYN ? " shared object" : header_.e_type == ET_EXEC ? " executable" : "";
        facts.description = std::string(sizeof(typename E::ehdr) == sizeof(Elf32_Ehdr) ? "ELF 32-bit " : "ELF 64-bit ") +
                            machine_name(header_.e_machine) + kind;
        if (header_.e_shoff == 0) return fail(facts, facts.description + " without section headers");
        if (header_.e_shentsize != sizeof(typename E::shdr)) return fail(facts, "an ELF file with odd section headers");
        // Extended numbering: the counts live in section 0.
        typename E::shdr first;
        if (!section_at(0, first)) return fail(facts, "an ELF file whose section headers lie outside it");
        count_ = header_.e_shnum ? header_.e_shnum : static_cast<uint64_t>(first.sh_size);
        uint64_t names = header_.e_shstrndx == SHN_XINDEX ? first.sh_link : header_.e_shstrndx;
        typename E::shdr names_section;
        if (!section_at(names, names_section)) return fail(facts, "an ELF file without section names");

        for (uint64_t i = 0; i < count_; ++i) {
            typename E::shdr s;
            if (!section_at(i, s)) return fail(facts, "an ELF file whose section headers lie outside it");
            if (s.sh_type == SHT_DYNSYM && !read_symbols(s, facts)) {
                return fail(facts, "an ELF file with a damaged dynamic symbol table");
            }
            std::string name;
            if (text_at(names_section, s.sh_name, name) && name == ".vorn_version" && s.sh_type != SHT_NOBITS) {
                if (!inside(s.sh_offset, s.sh_size)) return fail(facts, "an ELF file whose .vorn_version lies outside it");
                read_version_record(image_.data() + s.sh_offset, static_cast<size_t>(s.sh_size), facts);
            }
        }
        facts.format = module_facts::elf;
        return true;
    }

private:
    bool fail(module_facts& facts, const std::string& why) {
        facts.format = module_facts::other;
        facts.description = why;
        facts.exports.clear();
        return false;
    }
    bool inside(uint64_t offset, uint64_t size) const {
        return offset <= image_.size() && size <= image_.size() - offset;
    }
    bool section_at(uint64_t i, typename E::shdr& out) const {
        if (i >= 0xFFFFFFu) return false;
        uint64_t offset = header_.e_shoff + i * sizeof out;
        if (!inside(offset, sizeof out)) return false;
        std::memcpy(&out, image_.data() + offset, sizeof out);
        return true;
    }
    // The NUL-terminated text at offset within a string table section.
    bool text_at(const typename E::shdr& table, uint64_t offset, std::string& out) const {
        if (table.sh_type == SHT_NOBITS || !inside(table.sh_offset, table.sh_size) || offset >= table.sh_size) return false;
        const char* start = image_.data() + table.sh_offset + offset;
        const void* end = std::memchr(start, '\0', static_cast<size_t>(table.sh_size - offset));
        if (!end) return false;
        out.assign(start, static_cast<const char*>(end));
        return true;
    }
    bool read_symbols(const typename E::shdr& table, module_facts& facts) {
        if (table.sh_entsize != sizeof(typename E::sym) || !inside(table.sh_offset, table.sh_size)) return false;
        typename E::shdr strings;
        if (!section_at(table.sh_link, strings)) return false;
        uint64_t count = table.sh_size / sizeof(typename E::sym);
        for (uint64_t i = 1; i < count; ++i) {
            typename E::sym symbol;
            std::memcpy(&symbol, image_.data() + table.sh_offset + i * sizeof symbol, sizeof symbol);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx == SHN_ABS) continue;
            unsigned char bind = E::bind(symbol.st_info);
            unsigned char type = E::type(symbol.st_info);
            unsigned char visibility = symbol.st_other & 0x3;
            if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
            if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
            if (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC && type != STT_TLS) continue;
            std::string name;
            if (!text_at(strings, symbol.st_name, name)) return false;
            facts.exports.push_back(name);
        }
        return true;
    }

    const std::string& image_;
    typename E::ehdr header_;
    uint64_t count_ = 0;
};

#endif  // VORN_HAVE_ELF_H

}  // namespace

module_facts inspect_module_image(const std::string& image) {
    module_facts facts;
    facts.format = module_facts::other;
#if defined(VORN_HAVE_ELF_H)
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
        facts.description = "not an ELF file";
        return facts;
    }
    const uint16_t probe = 1;
    const bool little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    const unsigned char data = static_cast<unsigned char>(image[EI_DATA]);
    if (data != (little ? ELFDATA2LSB : ELFDATA2MSB)) {
        facts.description = "an ELF file of the other byte order";
        return facts;
    }
    if (image[EI_CLASS] == ELFCLASS32) elf_reader<elf32>(image).read(facts);
    else if (image[EI_CLASS] == ELFCLASS64) elf_reader<elf64>(image).read(facts);
    else facts.description = "an ELF file of an unknown class";
#else
    (void)image;
    facts.description = "module files are not read on this platform";
#endif
    return facts;
}

module_facts inspect_module_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        module_facts facts;
        facts.description = "cannot read " + path;
        return facts;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return inspect_module_image(bytes.str());
}

module_checks check_module(const module_facts& facts) {
    module_checks checks;
    if (facts.format != module_facts::elf) return checks;
    checks.checked = true;
    for (const std::string& name : facts.exports) {
        if (name == VORN_FACTORY_NAME) {
            checks.factory_exported = true;
            continue;
        }
        checks.extras.push_back(name);
        if (name.find(VORN_FACTORY_NAME) != std::string::npos) checks.lookalikes.push_back(name);
    }
    return checks;
}

}  // namespace vorn_host
