// The module checks read ELF files of both classes without loading them:
// exports (what others can bind to, and nothing else), the version facts of
// ".vorn_version", and files that are damaged, cut short or no ELF at all,
// without reading past their end.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

#include "checks/module_check.h"

using namespace vorn_host;

namespace {

struct symbol_spec {
    const char* name;
    unsigned char bind;
    unsigned char type;
    unsigned char visibility;
    uint16_t section;  // SHN_UNDEF, SHN_ABS or 1 (some section)
};

const std::vector<symbol_spec>& symbols() {
    static const std::vector<symbol_spec> list = {
        {"load_vorn_client_script", STB_GLOBAL, STT_FUNC, STV_DEFAULT, 1},
        {"vorn_debug_table", STB_WEAK, STT_OBJECT, STV_DEFAULT, 1},     // an export
        {"malloc", STB_GLOBAL, STT_FUNC, STV_DEFAULT, SHN_UNDEF},       // an import
        {"hidden_helper", STB_GLOBAL, STT_FUNC, STV_HIDDEN, 1},         // not visible
        {"local_helper", STB_LOCAL, STT_FUNC, STV_DEFAULT, 1},          // not global
        {"_edata", STB_GLOBAL, STT_NOTYPE, STV_DEFAULT, 1},             // a linker marker
        {"VORN_1.0", STB_GLOBAL, STT_OBJECT, STV_DEFAULT, SHN_ABS},     // a version name
        {"protected_entry", STB_GLOBAL, STT_FUNC, STV_PROTECTED, 1},    // an export
    };
    return list;
}

const char version_record[] = "VORN_VERSION\0InternalName=lock\0FileVersion=1, 0, 0, 1\0Odd=a=b";

// An ELF image of class E with .dynstr, .dynsym, .shstrtab and, when asked,
// .vorn_version.
template <typename Ehdr, typename Shdr, typename Sym>
std::string make_image(unsigned char elf_class, bool with_version, unsigned char (*info)(unsigned char, unsigned char)) {
    std::string dynstr(1, '\0');
    std::vector<Sym> syms(1);
    std::memset(syms.data(), 0, sizeof(Sym));
    for (const symbol_spec& s : symbols()) {
        Sym sym;
        std::memset(&sym, 0, sizeof sym);
        sym.st_name = static_cast<decltype(sym.st_name)>(dynstr.size());
        dynstr += s.name;
        dynstr += '\0';
        sym.st_info = info(s.bind, s.type);
        sym.st_other = s.visibility;
        sym.st_shndx = s.section;
        syms.push_back(sym);
    }
    std::string shstr(1, '\0');
    auto name = [&shstr](const char* n) {
        size_t at = shstr.size();
        shstr += n;
        shstr += '\0';
        return static_cast<uint32_t>(at);
    };
    const uint32_t n_dynstr = name(".dynstr"), n_dynsym = name(".dynsym"), n_shstr = name(".shstrtab"),
                   n_version = name(".vorn_version");

    std::string image(sizeof(Ehdr), '\0');
    auto append = [&image](const void* data, size_t size) {
        size_t at = image.size();
        image.append(static_cast<const char*>(data), size);
        return at;
    };
    const size_t dynstr_at = append(dynstr.data(), dynstr.size());
    while (image.size() % 8) image += '\0';
    const size_t dynsym_at = append(syms.data(), syms.size() * sizeof(Sym));
    const size_t shstr_at = append(shstr.data(), shstr.size());
    const size_t version_at = append(version_record, sizeof version_record);
    while (image.size() % 8) image += '\0';

    std::vector<Shdr> sections(with_version ? 5 : 4);
    std::memset(sections.data(), 0, sections.size() * sizeof(Shdr));
    sections[1].sh_name = n_dynstr;
    sections[1].sh_type = SHT_STRTAB;
    sections[1].sh_offset = dynstr_at;
    sections[1].sh_size = dynstr.size();
    sections[2].sh_name = n_dynsym;
    sections[2].sh_type = SHT_DYNSYM;
    sections[2].sh_offset = dynsym_at;
    sections[2].sh_size = syms.size() * sizeof(Sym);
    sections[2].sh_entsize = sizeof(Sym);
    sections[2].sh_link = 1;
    sections[3].sh_name = n_shstr;
    sections[3].sh_type = SHT_STRTAB;
    sections[3].sh_offset = shstr_at;
    sections[3].sh_size = shstr.size();
    if (with_version) {
        sections[4].sh_name = n_version;
        sections[4].sh_type = SHT_PROGBITS;
        sections[4].sh_offset = version_at;
        sections[4].sh_size = sizeof version_record;
    }
    const size_t sections_at = append(sections.data(), sections.size() * sizeof(Shdr));

    Ehdr header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = elf_class;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = elf_class == ELFCLASS32 ? EM_386 : EM_X86_64;
    header.e_shoff = sections_at;
    header.e_shentsize = sizeof(Shdr);
    header.e_shnum = static_cast<uint16_t>(sections.size());
    header.e_shstrndx = 3;
    std::memcpy(&image[0], &header, sizeof header);
    return image;
}

unsigned char info32(unsigned char bind, unsigned char type) { return ELF32_ST_INFO(bind, type); }
unsigned char info64(unsigned char bind, unsigned char type) { return ELF64_ST_INFO(bind, type); }

std::string image32(bool version) { return make_image<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(ELFCLASS32, version, info32); }
std::string image64(bool version) { return make_image<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(ELFCLASS64, version, info64); }

TEST(ModuleCheck, ReadsExportsAndVersionFactsOfBothClasses) {
    struct {
        const char* name;
        std::string image;
        const char* description;
    } cases[] = {{"32-bit", image32(true), "ELF 32-bit i386 shared object"},
                 {"64-bit", image64(true), "ELF 64-bit x86-64 shared object"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module_facts facts = inspect_module_image(c.image);
        ASSERT_EQ(facts.format, module_facts::elf) << facts.description;
        EXPECT_EQ(facts.description, c.description);
        EXPECT_EQ(facts.exports, (std::vector<std::string>{"load_vorn_client_script", "vorn_debug_table", "protected_entry"}));
        ASSERT_TRUE(facts.has_version);
        EXPECT_EQ(facts.version_tags, (std::vector<std::string>{"VORN_VERSION"}));
        EXPECT_EQ(facts.fact("InternalName"), "lock");
        EXPECT_EQ(facts.fact("FileVersion"), "1, 0, 0, 1");
        EXPECT_EQ(facts.fact("Odd"), "a=b");
        EXPECT_EQ(facts.fact("Missing"), "");

        module_checks checks = check_module(facts);
        EXPECT_TRUE(checks.checked);
        EXPECT_TRUE(checks.factory_exported);
        EXPECT_EQ(checks.extras, (std::vector<std::string>{"vorn_debug_table", "protected_entry"}));
        EXPECT_TRUE(checks.lookalikes.empty());
    }
    module_facts bare = inspect_module_image(image64(false));
    EXPECT_EQ(bare.format, module_facts::elf);
    EXPECT_FALSE(bare.has_version);
}

TEST(ModuleCheck, DamagedFilesAreReportedNotRead) {
    const std::string whole = image64(true);
    // Every cut of the file is read without going past its end.
    for (size_t size = 0; size < whole.size(); size += 7) {
        module_facts facts = inspect_module_image(whole.substr(0, size));
        EXPECT_FALSE(facts.description.empty());
    }
    EXPECT_EQ(inspect_module_image("#!/bin/sh\n").description, "not an ELF file");
    EXPECT_EQ(inspect_module_image("").format, module_facts::other);

    std::string odd_class = whole;
    odd_class[EI_CLASS] = 9;
    EXPECT_EQ(inspect_module_image(odd_class).format, module_facts::other);
    std::string other_order = whole;
    other_order[EI_DATA] = ELFDATA2MSB;
    EXPECT_EQ(inspect_module_image(other_order).description, "an ELF file of the other byte order");
    EXPECT_FALSE(check_module(inspect_module_image(other_order)).checked);

    module_facts missing = inspect_module_file("/no/such/module.so");
    EXPECT_EQ(missing.format, module_facts::unreadable);
}

TEST(ModuleCheck, AFactoryWithAnotherNameIsNamed) {
    module_facts facts;
    facts.format = module_facts::elf;
    facts.exports = {"_Z23load_vorn_client_scriptP20vorn_client_callbackPKc", "other"};
    module_checks checks = check_module(facts);
    EXPECT_FALSE(checks.factory_exported);
    EXPECT_EQ(checks.lookalikes, (std::vector<std::string>{"_Z23load_vorn_client_scriptP20vorn_client_callbackPKc"}));
    EXPECT_EQ(checks.extras.size(), 2u);
}

#if defined(VORN_LOCK_MODULE)
TEST(ModuleCheck, TheLockExportsItsFactoryAloneAndCarriesItsFacts) {
    module_facts facts = inspect_module_file(VORN_LOCK_MODULE);
    ASSERT_EQ(facts.format, module_facts::elf) << facts.description;
    EXPECT_EQ(facts.exports, (std::vector<std::string>{"load_vorn_client_script"}));
    EXPECT_EQ(facts.fact("InternalName"), "lock");
    EXPECT_EQ(facts.fact("OriginalFilename"), "lock.so");
    EXPECT_EQ(facts.fact("FileDescription"), "Core: Router Lock Button");
    EXPECT_EQ(facts.fact("ProductVersion"), "1, 0, 0, 1");
}
#endif

}  // namespace
