// The module checks read ELF files of both classes and PE files without
// loading them: exports (what others can bind to, and nothing else), the
// version facts of ".vorn_version" and of the version resource, and files
// that are damaged, cut short, hostile or no module at all, without reading
// past their end, allocating what their headers ask for or waiting.
#include <gtest/gtest.h>

#include <elf.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "checks/module_check.h"

using namespace vorn_host;

namespace {

// One dynamic symbol without the layout of either ELF class, so that the same list fills both the
// 32-bit and the 64-bit image.
struct symbol_spec {
    const char* name;
    unsigned char bind;
    unsigned char type;
    unsigned char visibility;
    uint16_t section;  // SHN_UNDEF, SHN_ABS or 1 (some section)
};

// Three of the eight symbols must come out as exports: those that are defined in a section, global
// or weak, and of default or protected visibility. Each other row breaks one condition. The
// expected lists below depend on this order.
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

// Entries are separated by NUL bytes. The first has no "=" and is read as a tag, the others as
// name and value split at the first "=", so "Odd=a=b" gives "a=b". sizeof counts the closing NUL
// too, which ends the last entry.
const char version_record[] = "VORN_VERSION\0InternalName=lock\0FileVersion=1, 0, 0, 1\0Odd=a=b";

// An ELF image of class E with .dynstr, .dynsym, .shstrtab and, when asked,
// .vorn_version.
template <typename Ehdr, typename Shdr, typename Sym>
std::string make_image(unsigned char elf_class, bool with_version, unsigned char (*info)(unsigned char, unsigned char)) {
    // The table starts with a NUL so that offset 0 is the empty name, as ELF string tables
    // require; the first real name sits at offset 1.
    std::string dynstr(1, '\0');
    // Symbol 0 is the reserved null symbol and stays zeroed; the real ones start at index 1.
    std::vector<Sym> syms(1);
    std::memset(syms.data(), 0, sizeof(Sym));
    for (const symbol_spec& s : symbols()) {
        Sym sym;
        std::memset(&sym, 0, sizeof sym);
        // The offset is taken before the name is appended. The factory's 23 letters start at 1 and
        // end with a NUL at 24, so the second name starts at 25.
        sym.st_name = static_cast<decltype(sym.st_name)>(dynstr.size());
        dynstr += s.name;
        dynstr += '\0';
        sym.st_info = info(s.bind, s.type);
        sym.st_other = s.visibility;
        sym.st_shndx = s.section;
        syms.push_back(sym);
    }
    std::string shstr(1, '\0');
    // Appends a section name and returns the offset where it starts, the value that sh_name needs.
    auto name = [&shstr](const char* n) {
        size_t at = shstr.size();
        shstr += n;
        shstr += '\0';
        return static_cast<uint32_t>(at);
    };
    // The calls run in the order written and give the offsets 1, 9, 17 and 27. The version name is
    // stored even when its section is left out.
    const uint32_t n_dynstr = name(".dynstr"), n_dynsym = name(".dynsym"), n_shstr = name(".shstrtab"),
                   n_version = name(".vorn_version");

    // Room for the header comes first, but its content is copied in last, when the offset of the
    // section table is known.
    std::string image(sizeof(Ehdr), '\0');
    // Returns the offset at which the data landed; the section headers below are filled from these
    // results.
    auto append = [&image](const void* data, size_t size) {
        size_t at = image.size();
        image.append(static_cast<const char*>(data), size);
        return at;
    };
    const size_t dynstr_at = append(dynstr.data(), dynstr.size());
    while (image.size() % 8) image += '\0';
    // The padding before this puts the symbol table at a multiple of 8, the alignment that 64-bit
    // symbols need.
    const size_t dynsym_at = append(syms.data(), syms.size() * sizeof(Sym));
    const size_t shstr_at = append(shstr.data(), shstr.size());
    // The record's bytes go into every image; with_version decides only about a section header for
    // them. An image without that header shows that the facts are found through the section, not
    // by searching the bytes.
    const size_t version_at = append(version_record, sizeof version_record);
    while (image.size() % 8) image += '\0';

    // The order is fixed, because other fields hold these indexes: 0 null, 1 .dynstr, 2 .dynsym, 3
    // .shstrtab, 4 .vorn_version.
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
    // Links the symbols to section 1, the string table that their st_name offsets count from.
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

    // Fields not set below stay zero. There are no program headers, so the image can be inspected
    // through its sections but not loaded.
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
    // Index 3 is the table that holds the section names; without it .vorn_version could not be
    // found by its name.
    header.e_shstrndx = 3;
    std::memcpy(&image[0], &header, sizeof header);
    return image;
}

// The ST_INFO macros have no address, so each is wrapped in a function that make_image can take as
// a parameter.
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
        // The format is asserted because the lists and facts checked below mean nothing for a file
        // that was not read as ELF.
        ASSERT_EQ(facts.format, module_facts::elf) << facts.description;
        EXPECT_EQ(facts.description, c.description);
        EXPECT_EQ(facts.exports, (std::vector<std::string>{"load_vorn_client_script", "vorn_debug_table", "protected_entry"}));
        ASSERT_TRUE(facts.has_version);
        EXPECT_EQ(facts.version_tags, (std::vector<std::string>{"VORN_VERSION"}));
        EXPECT_EQ(facts.fact("InternalName"), "lock");
        EXPECT_EQ(facts.fact("FileVersion"), "1, 0, 0, 1");
        EXPECT_EQ(facts.fact("Odd"), "a=b");
        // A name that the record does not hold gives an empty text, not an error.
        EXPECT_EQ(facts.fact("Missing"), "");

        module_checks checks = check_module(facts);
        EXPECT_TRUE(checks.checked);
        EXPECT_TRUE(checks.factory_exported);
        // Extras are the exports besides the factory, in the order in which they were read.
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
        // A cut may still be recognised as ELF or not, so the format is left open; what is
        // required is that the reader returns and has something to say.
        module_facts facts = inspect_module_image(whole.substr(0, size));
        EXPECT_FALSE(facts.description.empty());
    }
    EXPECT_EQ(inspect_module_image("#!/bin/sh\n").description, "not an ELF file");
    EXPECT_EQ(inspect_module_image("").format, module_facts::other);

    std::string odd_class = whole;
    // 9 is neither ELFCLASS32 nor ELFCLASS64, so the reader cannot know the size of the structures
    // that follow.
    odd_class[EI_CLASS] = 9;
    EXPECT_EQ(inspect_module_image(odd_class).format, module_facts::other);
    std::string other_order = whole;
    // Only the mark for the byte order changes. The reader must stop at it, since every wider
    // field would be read the wrong way round.
    other_order[EI_DATA] = ELFDATA2MSB;
    EXPECT_EQ(inspect_module_image(other_order).description, "an ELF file of the other byte order");
    EXPECT_FALSE(check_module(inspect_module_image(other_order)).checked);

    // A file that cannot be opened is unreadable, not refused. report_refusal then returns false
    // and prints nothing, which leaves the error to whoever tries to load the file.
    module_facts missing = inspect_module_file("/no/such/module.so");
    EXPECT_EQ(missing.format, module_facts::unreadable);
    std::ostringstream none;
    EXPECT_FALSE(report_refusal("/no/such/module.so", missing, none));
    EXPECT_EQ(none.str(), "");
}

TEST(ModuleCheck, AFactoryWithAnotherNameIsNamed) {
    // The facts are filled by hand, so check_module is tested without a file; exports_read has to
    // be set as a reader would set it.
    module_facts facts;
    facts.format = module_facts::elf;
    facts.exports_read = true;
    // The mangled name contains the factory's name but is not equal to it. It therefore does not
    // count as the factory, is listed as a lookalike and is still one of the two extras.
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
    // The message is evaluated only when the check fails, and then the list has a first element
    // for front() to return.
    EXPECT_TRUE(facts.cxx_runtime.empty()) << facts.cxx_runtime.front();
    // DT_NEEDED, in the dynamic section's order; a sanitizer build links its
    // runtimes too (libasan, libubsan), which are left out of the comparison.
    std::vector<std::string> own;
    for (const std::string& name : facts.imports) {
        // Prefixes are compared, 6 letters for "libasa" and 7 for "libubsa", so the version
        // numbers behind the library names do not matter.
        if (name.compare(0, 6, "libasa") != 0 && name.compare(0, 7, "libubsa") != 0) own.push_back(name);
    }
    EXPECT_EQ(own, (std::vector<std::string>{"libvorn_string.so", "libc.so.6"}));
}
#endif

#if defined(VORN_CXX_MODULE)
// A test component written with the C++ standard library: its imports from
// the C++ runtime are named (the first few), the C library's are not.
TEST(ModuleCheck, NamesWhatAModuleImportsFromTheCxxRuntime) {
    module_facts facts = inspect_module_file(VORN_CXX_MODULE);
    ASSERT_EQ(facts.format, module_facts::elf) << facts.description;
    ASSERT_FALSE(facts.cxx_runtime.empty());
    // The list is cut at five names: it is there as evidence for a message, not as a complete
    // inventory.
    EXPECT_LE(facts.cxx_runtime.size(), 5u);
    for (const std::string& name : facts.cxx_runtime) {
        EXPECT_TRUE(name.rfind("_Z", 0) == 0 || name.rfind("__cxa_", 0) == 0 || name.rfind("__gxx_", 0) == 0) << name;
        // This one has the C++ prefix but comes from the C library, so the prefix alone must not
        // put it in the list.
        EXPECT_NE(name, "__cxa_finalize");
    }
}
#endif

// A file of the test's own, removed at the end.
struct temp_file {
    std::string path;
    // A leftover of an interrupted run is removed first; mkfifo would fail on a path that already
    // exists.
    explicit temp_file(const std::string& name) : path(::testing::TempDir() + "vorn_module_check_" + name) {
        std::remove(path.c_str());
    }
    ~temp_file() { std::remove(path.c_str()); }
    // The assertion leaves only this function, not the test that called it. The stream is closed
    // on return, so the file is complete before the caller opens it.
    void write(const std::string& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
};

// Inspects path in a child process, so that a reader that waits or reads
// without end is stopped after the deadline (false then): the facts' format
// and description come back through a pipe.
bool inspect_within_seconds(const std::string& path, int seconds, module_facts& facts) {
    // The child writes into the pipe and the parent reads from it. Each side closes the end it
    // does not use; if the parent kept its write end open, it would never see the end of the data.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // Runs in the child, so a reader that hangs holds up this process alone.
        module_facts read = inspect_module_file(path);
        // The answer is the format as a number, one blank and the description. Other facts, such
        // as exports, do not come back to the caller.
        std::string answer = std::to_string(static_cast<int>(read.format)) + " " + read.description;
        // The child then leaves through _exit, so it neither runs the test program's exit handlers
        // nor flushes output buffers it shares with the parent by copy.
        ssize_t written = ::write(pipe_ends[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Set when the pipe reports its end, that is, when the child has finished or closed it.
    // Leaving the loop while this is still false means that the time ran out or the wait failed.
    bool ended = false;
    while (!ended) {
        // The time left is worked out anew in each turn against a fixed deadline, so a child that
        // sends its answer in small pieces gains no extra time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait_for{pipe_ends[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait_for, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[512];
        ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (got > 0) answer.append(buffer, static_cast<size_t>(got));
        else ended = true;
    }
    ::close(pipe_ends[0]);
    // The kill must come before waitpid, which would otherwise wait for a stuck child without a
    // limit. waitpid runs in both cases, so no zombie is left.
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // An answer without a blank is not complete, for example when the child died before it wrote
    // anything.
    if (!ended || answer.find(' ') == std::string::npos) return false;
    // The text is split at the first blank only, because the description has blanks of its own.
    facts.format = static_cast<module_facts::format_kind>(std::stoi(answer.substr(0, answer.find(' '))));
    facts.description = answer.substr(answer.find(' ') + 1);
    return true;
}

// A file that is not a regular file is refused at once: never read (a device
// gives bytes without end), never waited on (a FIFO without a writer).
TEST(ModuleCheck, OnlyARegularFileIsRead) {
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would not return.
    temp_file fifo("fifo");
    ASSERT_EQ(::mkfifo(fifo.path.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {"/dev/zero", "not a regular file (a character device)"},
        {fifo.path, "not a regular file (a FIFO)"},
        {::testing::TempDir(), "not a regular file (a folder)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        module_facts facts;
        // A false result is fatal here: the facts were not filled, and the checks below would
        // compare default values.
        ASSERT_TRUE(inspect_within_seconds(c.path, 10, facts)) << "the inspection did not return";
        EXPECT_EQ(facts.format, module_facts::refused);
        EXPECT_EQ(facts.description, c.why);
        std::ostringstream err;
        EXPECT_TRUE(report_refusal(c.path, facts, err));
        // The whole line is compared, including the newline at its end, because it is what the
        // user gets to see.
        EXPECT_EQ(err.str(), "vorn-host: cannot load module " + c.path + ": " + c.why + "\n");
        EXPECT_FALSE(check_module(facts).checked);
    }
}

// An ELF file whose 40 000 exports all name one string of name_length bytes:
// copied for each, names of 1 MiB would take 40 GiB.
std::string shared_name_image(size_t name_length) {
    const size_t symbol_count = 40000;
    std::string dynstr(1, '\0');
    // The one long name starts at offset 1, behind the empty name, and every symbol below points
    // at it.
    dynstr.append(name_length, 'n');
    dynstr += '\0';
    std::vector<Elf64_Sym> syms(symbol_count + 1);
    std::memset(syms.data(), 0, syms.size() * sizeof(Elf64_Sym));
    for (size_t i = 1; i < syms.size(); ++i) {
        syms[i].st_name = 1;
        // A global function in a section counts as an export, so none of the 40000 symbols can be
        // passed over before its name is measured.
        syms[i].st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
        syms[i].st_shndx = 1;
    }
    const char shstr[] = "\0.dynstr\0.dynsym\0.shstrtab";
    std::string image(sizeof(Elf64_Ehdr), '\0');
    // Unlike in make_image, the padding is inside append, so every part starts at a multiple of 8.
    auto append = [&image](const void* data, size_t size) {
        while (image.size() % 8) image += '\0';
        size_t at = image.size();
        image.append(static_cast<const char*>(data), size);
        return at;
    };
    const size_t dynstr_at = append(dynstr.data(), dynstr.size());
    const size_t dynsym_at = append(syms.data(), syms.size() * sizeof(Elf64_Sym));
    const size_t shstr_at = append(shstr, sizeof shstr);
    Elf64_Shdr sections[4];
    std::memset(sections, 0, sizeof sections);
    // The leading numbers 1, 9 and 17 are offsets into shstr, where the three section names begin.
    sections[1] = Elf64_Shdr{1, SHT_STRTAB, 0, 0, dynstr_at, dynstr.size(), 0, 0, 1, 0};
    sections[2] = Elf64_Shdr{9, SHT_DYNSYM, 0, 0, dynsym_at, syms.size() * sizeof(Elf64_Sym), 1, 1, 8,
                             sizeof(Elf64_Sym)};
    sections[3] = Elf64_Shdr{17, SHT_STRTAB, 0, 0, shstr_at, sizeof shstr, 0, 0, 1, 0};
    const size_t sections_at = append(sections, sizeof sections);
    Elf64_Ehdr header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_shoff = sections_at;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 4;
    header.e_shstrndx = 3;
    std::memcpy(&image[0], &header, sizeof header);
    return image;
}

// Each name is measured before it is copied: one longer than any name can be
// is refused, and so are names that together pass the file's size.
TEST(ModuleCheck, ExportNamesAreBoundedByTheFileSize) {
    // The two lengths reach different limits. 1 MiB is over 65536 bytes by itself. 60000 is under
    // it, but the file has 1020384 bytes: 17 names come to 1020000 and the eighteenth goes past
    // the size.
    const struct {
        size_t name_length;
        const char* why;  // its beginning
    } cases[] = {
        {1u << 20, "an ELF file with an export name longer than 65536 bytes"},
        {60000, "an ELF file whose export names add up to more than "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name_length);
        const std::string image = shared_name_image(c.name_length);
        temp_file file("shared_names.so");
        file.write(image);
        // The image in memory and the same bytes read from a file have to give the same answer.
        for (const module_facts& facts : {inspect_module_image(image), inspect_module_file(file.path)}) {
            EXPECT_EQ(facts.format, module_facts::refused);
            // rfind with position 0 tests only whether the text starts with why, since the second
            // message goes on with a number that depends on the file.
            EXPECT_EQ(facts.description.rfind(c.why, 0), 0u) << facts.description;
            // A refusal hands out nothing it gathered on the way, so no caller can mistake a
            // partial list for the whole.
            EXPECT_TRUE(facts.exports.empty());
            std::ostringstream err;
            EXPECT_TRUE(report_refusal("m.so", facts, err));
            EXPECT_EQ(err.str(), "vorn-host: cannot load module m.so: " + facts.description + "\n");
        }
    }
    EXPECT_EQ(inspect_module_image(shared_name_image(60000)).description,
              "an ELF file whose export names add up to more than " + std::to_string(shared_name_image(60000).size()) +
                  " bytes, more than the file holds");
}

// 100 section headers that all describe one symbol table of 4 MiB: read for
// each, that is 400 MiB from a file of 4 MiB. What is read from one file is
// capped as a whole.
TEST(ModuleCheck, SectionsThatRepeatOneTableAreReadWithinACap) {
    // 64 readings of 4 MiB already make up the cap of 268435456 bytes, so 100 are sure to go past
    // it, although the file itself is small.
    const size_t table = 4u << 20, repeats = 100;
    // The 8 bytes behind the table serve as an empty string table. Zeroed symbols are undefined,
    // so no export name comes up and the limits on names cannot be what stops the reader.
    std::string image(sizeof(Elf64_Ehdr) + table + 8, '\0');  // zero symbols: all undefined
    const size_t strings_at = sizeof(Elf64_Ehdr) + table;
    std::vector<Elf64_Shdr> sections(repeats + 2);
    std::memset(sections.data(), 0, sections.size() * sizeof(Elf64_Shdr));
    sections[1] = Elf64_Shdr{0, SHT_STRTAB, 0, 0, strings_at, 8, 0, 0, 1, 0};
    for (size_t i = 2; i < sections.size(); ++i) {
        // Every header gives the same offset and size; only the number of headers grows, at 64
        // bytes apiece.
        sections[i] = Elf64_Shdr{0, SHT_DYNSYM, 0, 0, sizeof(Elf64_Ehdr), table, 1, 1, 8, sizeof(Elf64_Sym)};
    }
    const size_t sections_at = image.size();
    image.append(reinterpret_cast<const char*>(sections.data()), sections.size() * sizeof(Elf64_Shdr));
    Elf64_Ehdr header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_shoff = sections_at;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = static_cast<uint16_t>(sections.size());
    header.e_shstrndx = 1;
    std::memcpy(&image[0], &header, sizeof header);
    module_facts facts = inspect_module_image(image);
    EXPECT_EQ(facts.format, module_facts::refused);
    EXPECT_EQ(facts.description, "an ELF file whose tables add up to more than 268435456 bytes");
}

// --- PE files.

void put16(std::string& image, size_t at, uint32_t value) {
    // Writes the low byte first, as PE files store numbers, whatever the byte order of the host.
    // Bits above the lowest 16 are dropped.
    image[at] = static_cast<char>(value & 0xFF);
    image[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
uint32_t le32_at(const std::string& image, size_t at) {
    uint32_t value = 0;
    // Goes from the highest byte down. The cast to unsigned char keeps a byte of 0x80 or more from
    // being sign-extended over the bits above it.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(image[at + static_cast<size_t>(i)]);
    return value;
}
void put32(std::string& image, size_t at, uint32_t value) {
    put16(image, at, value & 0xFFFF);
    put16(image, at + 2, value >> 16);
}
// Good for ASCII only: each letter gets a zero byte behind it, and a two-byte zero ends the text.
// "lock" becomes 10 bytes.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    out.append(2, '\0');
    return out;
}
void pad4(std::string& bytes) {
    while (bytes.size() % 4) bytes += '\0';
}
// A block of a version resource: wLength, wValueLength, wType, the key, then
// the value and the children at 4-byte boundaries.
std::string version_block(const std::string& key, const std::string& value, uint16_t value_length, uint16_t type,
                          const std::vector<std::string>& children) {
    // Reserves the three 16-bit fields at the front. They are written last, because the length
    // covers the key, the value and all children.
    std::string b(6, '\0');
    b += utf16(key);
    // The value starts at a multiple of 4 counted from the block's start. For the root, 6 bytes
    // and a key of 32 make 38, padded to 40; its value of 52 bytes then ends at 92, where the
    // first child begins.
    pad4(b);
    b += value;
    for (const std::string& child : children) {
        // The padding goes before a child and not behind the last one, so the length written below
        // does not count filler at the end.
        pad4(b);
        b += child;
    }
    put16(b, 0, static_cast<uint32_t>(b.size()));
    put16(b, 2, value_length);
    put16(b, 4, type);
    return b;
}
std::string version_string(const std::string& key, const std::string& value) {
    // For a text the value length counts characters with the terminator, not bytes: "lock" gives 5
    // although it takes up 10 bytes. Type 1 marks the value as text.
    return version_block(key, utf16(value), static_cast<uint16_t>(value.size() + 1), 1, {});
}
std::string version_resource() {
    std::string fixed(52, '\0');
    // The signature that opens the fixed part of a version resource; its other fields stay zero.
    put32(fixed, 0, 0xFEEF04BDu);
    std::string translation(4, '\0');
    put16(translation, 0, 0x0809);
    // 1200 is 0x04B0, so the translation names the same language and code page as the string
    // table's key "080904b0".
    put16(translation, 2, 1200);
    return version_block(
        "VS_VERSION_INFO", fixed, 52, 0,
        {version_block("StringFileInfo", "", 0, 1,
                       {version_block("080904b0", "", 0, 1,
                                      {version_string("CompanyName", "Vorn"), version_string("InternalName", "lock"),
                                       version_string("FileVersion", "1, 0, 0, 1")})}),
         version_block("VarFileInfo", "", 0, 1, {version_block("Translation", translation, 4, 0, {})})});
}

// A PE32 DLL with one section (RVA 0x1000 at file offset 0x200) that holds an
// export table (the factory by name, one more address by ordinal only) and a
// resource tree with a version resource. The offsets of its parts are kept so
// that a test can break any field.
struct pe_image {
    // The whole file. Tests change it through the offsets below, which hold only as long as the
    // constructor keeps to this layout.
    std::string bytes;
    static constexpr size_t pe_at = 0x40;
    // The 4-byte signature and the 20-byte file header lie between the two, which puts the
    // optional header at 0x58.
    static constexpr size_t optional_at = pe_at + 24;
    // The section table follows the 224 bytes of the PE32 optional header. Its one entry of 40
    // bytes ends at 0x160, well before the data at 0x200.
    static constexpr size_t sections_at = optional_at + 224;
    static constexpr size_t data_at = 0x200;  // the section's bytes in the file
    // An address in memory becomes a file offset by subtracting 0x1000 and adding 0x200, so 0x1040
    // is found at 0x240.
    static constexpr uint32_t rva = 0x1000;   // and in memory
    static constexpr size_t exports_at = data_at;
    static constexpr size_t names_at = data_at + 0x30;
    static constexpr size_t ordinals_at = data_at + 0x34;
    static constexpr size_t resources_at = data_at + 0x100;
    // A resource directory has a header of 16 bytes and then entries of 8. With one entry it takes
    // 0x18 bytes, which is why the parts of the tree start at 0, 0x18, 0x30 and 0x48.
    static constexpr size_t root_entry_at = resources_at + 16;
    static constexpr size_t language_dir_at = resources_at + 0x30;
    static constexpr size_t data_entry_at = resources_at + 0x48;
    static constexpr size_t version_at = resources_at + 0x58;

    pe_image() {
        const std::string version = version_resource();
        // The file ends exactly with the version resource, so whatever a test appends directly
        // follows it and belongs to the section once its sizes are raised.
        bytes.assign(version_at + version.size(), '\0');
        bytes.replace(version_at, version.size(), version);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        // The field at 0x3C of the old header says where the PE header begins.
        put32(bytes, 0x3C, pe_at);
        bytes.replace(pe_at, 4, std::string("PE\0\0", 4));
        put16(bytes, pe_at + 4, 0x14c);      // i386
        put16(bytes, pe_at + 6, 1);          // one section
        put16(bytes, pe_at + 20, 224);       // the optional header's size
        put16(bytes, pe_at + 22, 0x2102);    // a 32-bit DLL
        put16(bytes, optional_at, 0x10b);    // PE32
        put32(bytes, optional_at + 60, 0x200);  // SizeOfHeaders
        put32(bytes, optional_at + 92, 16);     // data directories
        // The section runs to the end of the file, and the same size is written for memory and for
        // the file. A test that appends bytes has to write both again, or the new bytes lie
        // outside the section.
        const uint32_t section_size = static_cast<uint32_t>(bytes.size() - data_at);
        // Each data directory entry is an address and a size, 8 bytes together. Entry 0 is the
        // export table and entry 2, 16 bytes further on, the resources.
        put32(bytes, optional_at + 96, rva);  // exports
        put32(bytes, optional_at + 100, 0x60);
        put32(bytes, optional_at + 96 + 2 * 8, rva + 0x100);  // resources
        put32(bytes, optional_at + 100 + 2 * 8, static_cast<uint32_t>(bytes.size() - resources_at));
        bytes.replace(sections_at, 6, ".rdata");
        put32(bytes, sections_at + 8, section_size);
        put32(bytes, sections_at + 12, rva);
        put32(bytes, sections_at + 16, section_size);
        put32(bytes, sections_at + 20, data_at);
        // The export table: ordinal base 1, two addresses, one name.
        put32(bytes, exports_at + 16, 1);
        // Two addresses but one name leave the second address without one. It is reported by its
        // number, the base 1 plus its index 1, as "ordinal 2".
        put32(bytes, exports_at + 20, 2);
        put32(bytes, exports_at + 24, 1);
        put32(bytes, exports_at + 28, rva + 0x28);
        put32(bytes, exports_at + 32, rva + 0x30);
        put32(bytes, exports_at + 36, rva + 0x34);
        // Both addresses lie outside the export directory's range of 0x1000 to 0x1060; an address
        // inside it would be taken for a forwarder to another DLL.
        put32(bytes, data_at + 0x28, 0x2000);
        put32(bytes, data_at + 0x2C, 0x2010);
        put32(bytes, names_at, rva + 0x40);
        // This is an index into the addresses, counted from 0 and without the ordinal base, so 0
        // ties the name to the first address.
        put16(bytes, ordinals_at, 0);
        bytes.replace(data_at + 0x40, 24, std::string("load_vorn_client_script\0", 24));
        // The resource tree: type 16, name 1, language 0809, then the data.
        auto directory = [this](size_t at, uint32_t id, uint32_t offset) {
            // Counts one entry with a numeric id. The count of named entries just before it stays
            // zero.
            put16(bytes, at + 14, 1);
            put32(bytes, at + 16, id);
            put32(bytes, at + 20, offset);
        };
        // The top bit marks the offset as another directory. Offsets count from the start of the
        // resources. The third level goes without the bit, so its 0x48 leads to the data entry.
        directory(resources_at, 16, 0x80000000u | 0x18);
        directory(resources_at + 0x18, 1, 0x80000000u | 0x30);
        directory(language_dir_at, 0x0809, 0x48);
        // Here the position is an address in memory and not an offset in the tree, so it is
        // converted from the place in the file.
        put32(bytes, data_entry_at, static_cast<uint32_t>(rva + (version_at - data_at)));
        put32(bytes, data_entry_at + 4, static_cast<uint32_t>(version.size()));
    }
};

TEST(ModuleCheck, ReadsThePeExportTableAndVersionResource) {
    module_facts facts = inspect_module_image(pe_image().bytes);
    ASSERT_EQ(facts.format, module_facts::pe) << facts.description;
    EXPECT_EQ(facts.description, "PE32 (i386) DLL");
    // The order follows the address table, and the address without a name is listed with its
    // number.
    EXPECT_EQ(facts.exports, (std::vector<std::string>{"load_vorn_client_script", "ordinal 2"}));
    ASSERT_TRUE(facts.has_version);
    EXPECT_EQ(facts.version_source, "version resource");
    // The tag is made from the string table's key: the first four digits are the language, the
    // last four the code page.
    EXPECT_EQ(facts.version_tags, (std::vector<std::string>{"language/code page 0809/04b0"}));
    using fact = std::pair<std::string, std::string>;
    EXPECT_EQ(facts.version, (std::vector<fact>{{"CompanyName", "Vorn"}, {"InternalName", "lock"},
                                                {"FileVersion", "1, 0, 0, 1"}}));
    module_checks checks = check_module(facts);
    EXPECT_TRUE(checks.checked);
    EXPECT_TRUE(checks.factory_exported);
    EXPECT_EQ(checks.extras, (std::vector<std::string>{"ordinal 2"}));

    // A stdcall-decorated factory is named, as a C++ one is on ELF.
    std::string decorated = pe_image().bytes;
    // The longer name goes into the unused gap between the old name, which ends at 0x58, and the
    // resources at 0x100, so nothing else is overwritten. 27 bytes are 26 characters and the NUL.
    decorated.replace(pe_image::data_at + 0x60, 27, std::string("_load_vorn_client_script@8\0", 27));
    // Only the pointer to the name moves; ordinal and address stay, so it is the same export under
    // another name.
    put32(decorated, pe_image::names_at, pe_image::rva + 0x60);
    module_facts moved = inspect_module_image(decorated);
    ASSERT_FALSE(moved.exports.empty()) << moved.description;
    EXPECT_EQ(moved.exports.front(), "_load_vorn_client_script@8");
    EXPECT_EQ(check_module(moved).lookalikes, (std::vector<std::string>{"_load_vorn_client_script@8"}));
}

TEST(ModuleCheck, HostilePeHeadersAreReportedNotFollowed) {
    using image = pe_image;
    // Each row breaks a sound image in one place. The name without its end points at the last
    // three bytes of the file, which are the end of the translation value and hold no zero. The
    // tree that points at itself gives the root entry offset 0, the root again, so only the limit
    // of three levels ends the walk.
    const struct {
        const char* name;
        // Gets the whole file and may change any byte; the offsets in pe_image say where the
        // fields are.
        std::function<void(std::string&)> damage;
        module_facts::format_kind format;  // pe: damaged, read as far as it goes; refused
        const char* description;           // the damage's beginning (for refused: the description's)
        // Exports and version facts are read independently, so the flag also says which of the two
        // must have survived.
        bool exports_hidden;               // the damage hides the exports (else it hides the version facts)
    } cases[] = {
        {"PE header past the end", [](std::string& b) { put32(b, 0x3C, 0x7FFFFFF0u); }, module_facts::pe,
         "an MZ file without a PE header", true},
        {"no PE signature", [](std::string& b) { b[image::pe_at] = 'X'; }, module_facts::pe,
         "an MZ file without a PE header", true},
        {"optional header of no known kind", [](std::string& b) { put16(b, image::optional_at, 0x999); },
         module_facts::pe, "a PE file with an optional header of unknown kind", true},
        {"optional header too short", [](std::string& b) { put16(b, image::pe_at + 20, 40); }, module_facts::pe,
         "a PE file with a short optional header", true},
        {"65535 sections", [](std::string& b) { put16(b, image::pe_at + 6, 0xFFFF); }, module_facts::pe,
         "a PE file whose section table lies outside it", true},
        {"export table outside every section",
         [](std::string& b) { put32(b, image::optional_at + 96, 0x90000); }, module_facts::pe,
         "a PE file whose export table lies outside it", true},
        {"name array past the section", [](std::string& b) { put32(b, image::exports_at + 24, 60000); },
         module_facts::pe, "a PE file whose export table lies outside it", true},
        {"a count beyond any ordinal", [](std::string& b) { put32(b, image::exports_at + 24, 0xFFFFFFFFu); },
         module_facts::refused, "a PE file whose export table counts 4294967295 entries, more than 65536", true},
        {"a name past the end", [](std::string& b) { put32(b, image::names_at, 0x7FFFFFFFu); },
         module_facts::pe, "a PE file with an export name outside it", true},
        {"a name without its end",
         [](std::string& b) { put32(b, image::names_at, static_cast<uint32_t>(image::rva + b.size() - image::data_at - 3)); },
         module_facts::pe, "a PE file with an export name outside it", true},
        {"an ordinal past the addresses", [](std::string& b) { put16(b, image::ordinals_at, 7); },
         module_facts::pe, "a PE file whose export table names an address it does not hold", true},
        {"a resource tree that points at itself",
         [](std::string& b) { put32(b, image::root_entry_at + 4, 0x80000000u); }, module_facts::pe,
         "a PE file whose resource tree is deeper than three levels", false},
        {"a language that is a directory",
         [](std::string& b) { put32(b, image::language_dir_at + 20, 0x80000000u | 0x30); }, module_facts::pe,
         "a PE file whose resource tree is deeper than three levels", false},
        {"131070 resource entries",
         [](std::string& b) {
             // Both counts are set to their highest value, for named and for numbered entries.
             // 131070 entries of 8 bytes would take about 1 MiB, far more than the file has.
             put16(b, image::resources_at + 12, 0xFFFF);
             put16(b, image::resources_at + 14, 0xFFFF);
         },
         module_facts::pe, "a PE file with a damaged resource tree", false},
        {"a subdirectory past the tree",
         [](std::string& b) { put32(b, image::root_entry_at + 4, 0x80000000u | 0x7FFFFF00u); }, module_facts::pe,
         "a PE file with a damaged resource tree", false},
        {"a version resource of 2 GiB", [](std::string& b) { put32(b, image::data_entry_at + 4, 0x7FFFFFFFu); },
         module_facts::refused, "a PE file whose version resource is larger than 1048576 bytes", false},
        {"a version resource past the end",
         [](std::string& b) { put32(b, image::data_entry_at + 4, 0xFFFFF); }, module_facts::pe,
         "a PE file whose version resource lies outside it", false},
        {"a version block longer than its resource", [](std::string& b) { put16(b, image::version_at, 0xFFFF); },
         module_facts::pe, "a PE file with a damaged version resource", false},
        {"a version block of length 0 among the children",
         [](std::string& b) { put16(b, image::version_at + 92, 0); }, module_facts::pe,
         "a PE file with a damaged version resource", false},
        {"another root key", [](std::string& b) { b[image::version_at + 6] = 'X'; }, module_facts::pe,
         "a PE file with a damaged version resource", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh image, so one damage does not add to the next.
        std::string bytes = image().bytes;
        c.damage(bytes);
        module_facts facts = inspect_module_image(bytes);
        EXPECT_EQ(facts.format, c.format);
        // A refused file carries its reason in the description and keeps no exports; the checks on
        // damage after this branch do not apply to it.
        if (c.format == module_facts::refused) {
            EXPECT_EQ(facts.description.rfind(c.description, 0), 0u) << facts.description;
            EXPECT_TRUE(facts.exports.empty());
            EXPECT_FALSE(check_module(facts).checked);
            continue;
        }
        // Damage is what the reader found, never a change of format: the
        // file stays a Windows module, and what the damage does not hide is read.
        EXPECT_EQ(facts.damage.rfind(c.description, 0), 0u) << facts.damage;
        if (c.exports_hidden) {
            EXPECT_TRUE(facts.exports.empty());
            // Exports that could not be read must leave the check undone; otherwise the module
            // would be reported as one without a factory.
            EXPECT_FALSE(check_module(facts).checked);
        } else {
            EXPECT_FALSE(facts.has_version);
            // The damage is in the resources only, so the factory still has to be found.
            EXPECT_TRUE(check_module(facts).factory_exported);
        }
    }
}

// An import table appended to pe_image's section: each DLL with the names it
// imports (an empty name stands for an import by ordinal).
struct pe_import {
    std::string dll;
    std::vector<std::string> names;
};
void add_imports(std::string& bytes, const std::vector<pe_import>& dlls) {
    // Turns an offset in the file into an address in memory, the reverse of what a reader does:
    // 0x358 becomes 0x1158.
    auto rva_of = [](size_t at) { return static_cast<uint32_t>(pe_image::rva + at - pe_image::data_at); };
    while (bytes.size() % 4) bytes += '\0';
    const size_t descriptors = bytes.size();
    // A descriptor has 20 bytes, and one more stays zero, because the list has no count and ends
    // at an empty descriptor. The room is reserved before the names and thunks are appended behind
    // it.
    bytes.resize(descriptors + (dlls.size() + 1) * 20, '\0');
    for (size_t d = 0; d < dlls.size(); ++d) {
        const size_t name_at = bytes.size();
        bytes += dlls[d].dll + '\0';
        while (bytes.size() % 4) bytes += '\0';
        const size_t thunks = bytes.size();
        // One 4-byte entry for each import and a zero entry to end the list.
        bytes.resize(thunks + (dlls[d].names.size() + 1) * 4, '\0');
        for (size_t n = 0; n < dlls[d].names.size(); ++n) {
            if (dlls[d].names[n].empty()) {
                // The top bit marks an import by number, here number 7, with no name stored for
                // it.
                put32(bytes, thunks + n * 4, 0x80000000u | 7);
                continue;
            }
            const size_t hint = bytes.size();
            // Two bytes of hint come before the name, and the entry points at the hint, not at the
            // first letter.
            bytes += std::string(2, '\0') + dlls[d].names[n] + '\0';
            put32(bytes, thunks + n * 4, rva_of(hint));
        }
        // Offset 0 names the lookup table and offset 16 the address table. Both get the same list,
        // since the loader has not yet replaced either one.
        put32(bytes, descriptors + d * 20, rva_of(thunks));
        put32(bytes, descriptors + d * 20 + 12, rva_of(name_at));
        put32(bytes, descriptors + d * 20 + 16, rva_of(thunks));
    }
    // The section has grown, so both of its sizes are written again; the addresses stored above
    // would otherwise lie outside it.
    const uint32_t section_size = static_cast<uint32_t>(bytes.size() - pe_image::data_at);
    put32(bytes, pe_image::sections_at + 8, section_size);
    put32(bytes, pe_image::sections_at + 16, section_size);
    // Directory entry 1, at 104 and 108 of the optional header, is the import table. Its size
    // includes the empty descriptor.
    put32(bytes, pe_image::optional_at + 96 + 8, rva_of(descriptors));
    put32(bytes, pe_image::optional_at + 100 + 8, static_cast<uint32_t>((dlls.size() + 1) * 20));
}

TEST(ModuleCheck, PeImportsNameTheCxxRuntimeAndTheGnuAbi) {
    // The empty name adds an import by number, which has no text that could be matched against the
    // C++ runtime.
    const pe_import kernel{"KERNEL32.dll", {"GetProcAddress", ""}};
    // The kit's own runtime takes the C functions and _purecall from msvcrt.dll.
    const pe_import crt{"msvcrt.dll", {"malloc", "_purecall", "free"}};
    // A runtime DLL is named by itself, while a C++ function from msvcrt.dll is named with its
    // source; malloc and _purecall from there count for nothing. With six runtime DLLs the sixth
    // is dropped. In the MinGW row the DLL is named although _amsg_exit comes earlier in the list.
    const struct {
        const char* name;
        std::vector<pe_import> dlls;
        std::vector<std::string> cxx_runtime;
        const char* gnu_abi;
    } cases[] = {
        {"the kit's imports", {kernel, crt, {"vorn_string.dll", {"??0vorn_string@@QAE@XZ"}}}, {}, ""},
        {"the MSVC C++ runtime's DLLs",
         {kernel, {"MSVCP140.dll", {"?_Xlength_error@std@@YAXPBD@Z"}}, {"VCRUNTIME140.dll", {"memset"}}},
         {"MSVCP140.dll", "VCRUNTIME140.dll"},
         ""},
        {"operator new and delete from the C runtime",
         {{"msvcrt.dll", {"malloc", "??2@YAPAXI@Z", "??3@YAXPAX@Z", "_CxxThrowException"}}},
         {"??2@YAPAXI@Z from msvcrt.dll", "??3@YAXPAX@Z from msvcrt.dll", "_CxxThrowException from msvcrt.dll"},
         ""},
        {"at most five named",
         {{"msvcp140.dll", {}}, {"msvcp140_1.dll", {}}, {"msvcp140_2.dll", {}}, {"vcruntime140.dll", {}},
          {"vcruntime140_1.dll", {}}, {"concrt140.dll", {}}},
         {"msvcp140.dll", "msvcp140_1.dll", "msvcp140_2.dll", "vcruntime140.dll", "vcruntime140_1.dll"},
         ""},
        {"MinGW's shared runtime", {kernel, {"msvcrt.dll", {"_amsg_exit"}}, {"libgcc_s_dw2-1.dll", {"__register_frame_info"}},
                                    {"libstdc++-6.dll", {"_Znwj"}}},
         {}, "it imports libgcc_s_dw2-1.dll"},
        {"a GNU C++ name from elsewhere", {kernel, {"helpers.dll", {"_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEED1Ev"}}},
         {}, "it imports _ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEED1Ev from helpers.dll, a GNU C++ name"},
        {"winpthread", {{"libwinpthread-1.dll", {"pthread_mutex_lock"}}}, {}, "it imports libwinpthread-1.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = pe_image().bytes;
        add_imports(bytes, c.dlls);
        module_facts facts = inspect_module_image(bytes);
        ASSERT_EQ(facts.format, module_facts::pe) << facts.description;
        EXPECT_EQ(facts.damage, "");
        std::vector<std::string> dlls;
        for (const pe_import& i : c.dlls) dlls.push_back(i.dll);
        // The DLLs are listed in the order of their descriptors, including one from which no name
        // is imported.
        EXPECT_EQ(facts.imports, dlls);
        EXPECT_EQ(facts.cxx_runtime, c.cxx_runtime);
        EXPECT_EQ(facts.gnu_abi, c.gnu_abi);
        EXPECT_TRUE(check_module(facts).factory_exported);
        EXPECT_EQ(facts.fact("InternalName"), "lock");
    }

    // A statically linked MinGW build imports no runtime DLL of its own, but
    // its DLL startup shows (what i686-w64-mingw32-g++ -shared -static links).
    std::string gnu = pe_image().bytes;
    // With no GNU DLL in the list, the startup functions taken from msvcrt.dll are the only sign
    // left, and _amsg_exit is the one that gets named.
    add_imports(gnu, {kernel, {"msvcrt.dll", {"_amsg_exit", "_initterm", "_lock", "malloc"}}});
    EXPECT_EQ(inspect_module_image(gnu).gnu_abi, "it imports _amsg_exit from msvcrt.dll, MinGW's DLL startup");
}

TEST(ModuleCheck, DamagedPeImportsAreAWarningNotAnotherFormat) {
    const struct {
        const char* name;
        // The offset is passed in because the table is appended and has no fixed place in
        // pe_image. In a descriptor, offset 0 is the thunk list and offset 12 the DLL's name.
        std::function<void(std::string&, size_t)> damage;  // given the import directory's offset in the file
        const char* why;
    } cases[] = {
        {"the table outside every section",
         [](std::string& b, size_t) { put32(b, pe_image::optional_at + 104, 0x7FFFFF00u); },
         "a PE file whose import table lies outside it"},
        {"a DLL name past the end", [](std::string& b, size_t at) { put32(b, at + 12, 0x7FFFFFF0u); },
         "a PE file with an imported DLL name outside it"},
        {"a thunk list past the end", [](std::string& b, size_t at) { put32(b, at, 0x7FFFFFF0u); },
         "a PE file whose import table lies outside it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = pe_image().bytes;
        add_imports(bytes, {{"vorn_string.dll", {"??0vorn_string@@QAE@XZ"}}});
        // Reads the table's address back from directory entry 1 and converts it to a file offset.
        const size_t at = pe_image::data_at + (le32_at(bytes, pe_image::optional_at + 104) - pe_image::rva);
        c.damage(bytes, at);
        module_facts facts = inspect_module_image(bytes);
        ASSERT_EQ(facts.format, module_facts::pe) << facts.description;
        // Compared as a whole, unlike the beginnings checked for damaged headers.
        EXPECT_EQ(facts.damage, c.why);
        // The exports and version facts are read all the same.
        EXPECT_TRUE(check_module(facts).factory_exported);
        // Imports are only one part of the file, so damage to them must not cost the facts from
        // the others.
        EXPECT_EQ(facts.fact("InternalName"), "lock");
    }
}

TEST(ModuleCheck, PeResourcesAreFoundByTheTreeNotTheDirectorySize) {
    // Windows walks the resource tree whatever size the directory gives it:
    // a size that understates the tree (or overstates it) hides no version fact.
    for (uint32_t size : {0u, 16u, 0x40u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(size);
        std::string bytes = pe_image().bytes;
        // The size field of directory entry 2, the resources. The address in front of it stays
        // right, and that is all the reader may rely on.
        put32(bytes, pe_image::optional_at + 100 + 16, size);
        module_facts facts = inspect_module_image(bytes);
        ASSERT_EQ(facts.format, module_facts::pe) << facts.description;
        // A wrong size is not reported as damage either.
        EXPECT_EQ(facts.damage, "");
        EXPECT_EQ(facts.fact("InternalName"), "lock");
        EXPECT_EQ(facts.fact("FileVersion"), "1, 0, 0, 1");
    }
}

TEST(ModuleCheck, ALargeTableOfOrdinalOnlyExportsIsRead) {
    // 20 000 addresses without names: "ordinal N" is made up by the reader,
    // not read from the file, so it is not held to the file's size.
    pe_image pe;
    // A reference, so that the changes below reach the image itself.
    std::string& bytes = pe.bytes;
    const uint32_t count = 20000;
    // The new address table goes to the end of the file, since the place of the old one has room
    // for two entries only.
    const size_t functions = bytes.size();
    bytes.resize(functions + count * 4, '\0');
    // The addresses are not zero, which would mean an unused number, and they start at 0x2000,
    // beyond the export directory, so none is taken for a forwarder.
    for (uint32_t i = 0; i < count; ++i) put32(bytes, functions + i * 4, 0x2000 + i);
    const uint32_t section_size = static_cast<uint32_t>(bytes.size() - pe_image::data_at);
    put32(bytes, pe_image::sections_at + 8, section_size);
    put32(bytes, pe_image::sections_at + 16, section_size);
    put32(bytes, pe_image::exports_at + 20, count);
    put32(bytes, pe_image::exports_at + 28, static_cast<uint32_t>(pe_image::rva + functions - pe_image::data_at));
    module_facts facts = inspect_module_image(bytes);
    ASSERT_EQ(facts.format, module_facts::pe) << facts.description;
    // The made-up names come to about 249 KB in a file of little more than 80 KB. Counted against
    // the file's size like real names, they would have it refused.
    ASSERT_EQ(facts.exports.size(), count);
    EXPECT_EQ(facts.exports.front(), "load_vorn_client_script");
    EXPECT_EQ(facts.exports[1], "ordinal 2");
    // The last index is 19999, and the base 1 makes it 20000.
    EXPECT_EQ(facts.exports.back(), "ordinal 20000");
    // Still bounded: no table holds more addresses than an ordinal numbers.
    put32(bytes, pe_image::exports_at + 20, 65537);
    // 65537 is one more than the 65536 entries allowed, so the count is refused before any entry
    // is read.
    EXPECT_EQ(inspect_module_image(bytes).format, module_facts::refused);
}

TEST(ModuleCheck, PeFieldsThatClaimTooMuchAreCutToTheFile) {
    // A section that claims 2 GiB of file bytes, and a text value that claims
    // more characters than its block holds, are read as far as the file goes.
    std::string bytes = pe_image().bytes;
    // The section now claims to run far beyond the file. The reader has to stop at the real end
    // and still find everything that is there.
    put32(bytes, pe_image::sections_at + 16, 0x7FFFFFFFu);
    module_facts facts = inspect_module_image(bytes);
    ASSERT_EQ(facts.format, module_facts::pe) << facts.description;
    EXPECT_EQ(facts.fact("InternalName"), "lock");

    // Every cut of the file is read without going past its end.
    const std::string whole = pe_image().bytes;
    for (size_t size = 0; size < whole.size(); size += 5) {
        module_facts cut = inspect_module_image(whole.substr(0, size));
        // Two bytes are enough for "MZ", and from there on the file counts as PE however little
        // follows. Shorter cuts cannot be recognised.
        EXPECT_EQ(cut.format, size < 2 ? module_facts::other : module_facts::pe) << size;
        if (size >= 2) {
            // Every cut lacks at least the last bytes of the version resource, so none may pass as
            // undamaged.
            EXPECT_FALSE(cut.damage.empty()) << size;
        }
        EXPECT_FALSE(cut.description.empty());
    }
}

TEST(ModuleCheck, PeExportNamesAreBoundedByTheFileSize) {
    // 40 000 names (each a 60 KiB text, all the same) in a file of about
    // 300 KB: refused once the names pass the file's size, never copied 40 000
    // times.
    pe_image pe;
    std::string& bytes = pe.bytes;
    const uint32_t count = 40000;
    // Three parts are appended one after the other: 160000 bytes of name addresses, 80000 bytes of
    // ordinals, then the text.
    const size_t names = bytes.size(), ordinals = names + count * 4, text = ordinals + count * 2;
    bytes.resize(text + 60000 + 1, '\0');
    // The last byte is left zero, as the end of the one text.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(text), bytes.end() - 1, 'x');
    for (uint32_t i = 0; i < count; ++i) {
        // Every entry points at the same text, so the file stays small while its names would come
        // to 2.4 GB.
        put32(bytes, names + i * 4, static_cast<uint32_t>(pe_image::rva + text - pe_image::data_at));
        put16(bytes, ordinals + i * 2, 0);
    }
    const uint32_t section_size = static_cast<uint32_t>(bytes.size() - pe_image::data_at);
    put32(bytes, pe_image::sections_at + 8, section_size);
    put32(bytes, pe_image::sections_at + 16, section_size);
    // Only the count of names and the two arrays that belong to it change; the address table keeps
    // its two entries, and each name refers to the first.
    put32(bytes, pe_image::exports_at + 24, count);
    put32(bytes, pe_image::exports_at + 32, static_cast<uint32_t>(pe_image::rva + names - pe_image::data_at));
    put32(bytes, pe_image::exports_at + 36, static_cast<uint32_t>(pe_image::rva + ordinals - pe_image::data_at));
    module_facts facts = inspect_module_image(bytes);
    EXPECT_EQ(facts.format, module_facts::refused);
    // Five names make 300000 bytes, just below the file's size; the sixth goes past it and ends
    // the reading.
    EXPECT_EQ(facts.description, "a PE file whose export names add up to more than " + std::to_string(bytes.size()) +
                                     " bytes, more than the file holds");

    // One name longer than any name can be.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(text), bytes.end(), 'x');
    // The fill above also covered the old zero, so the text runs on into these bytes: 60001 and
    // 70000 make 130001 characters before the new end.
    bytes.append(70000, 'x');
    bytes += '\0';
    const uint32_t longer = static_cast<uint32_t>(bytes.size() - pe_image::data_at);
    put32(bytes, pe_image::sections_at + 8, longer);
    put32(bytes, pe_image::sections_at + 16, longer);
    // The very first name is already too long, so this limit is met before the sum of the names
    // can matter.
    EXPECT_EQ(inspect_module_image(bytes).description, "a PE file with an export name longer than 65536 bytes");
}

#if defined(VORN_HOST_FIXTURES)
// lock.dll as the windows-x86 preset builds it (see fixtures/README.md).
TEST(ModuleCheck, TheWindowsLockExportsItsFactoryAloneAndCarriesItsFacts) {
    module_facts facts = inspect_module_file(VORN_HOST_FIXTURES "/lock.dll");
    // Asserted, because a fixture that cannot be read would make each of the comparisons below
    // fail without saying why.
    ASSERT_EQ(facts.format, module_facts::pe) << facts.description;
    EXPECT_EQ(facts.description, "PE32 (i386) DLL");
    EXPECT_EQ(facts.exports, (std::vector<std::string>{"load_vorn_client_script"}));
    EXPECT_EQ(facts.version_tags, (std::vector<std::string>{"language/code page 0809/04b0"}));
    using fact = std::pair<std::string, std::string>;
    // The pairs are compared in the order in which the resource holds them, so a change in that
    // order fails here as well.
    EXPECT_EQ(facts.version, (std::vector<fact>{{"FileDescription", "Core: Router Lock Button"},
                                                {"FileVersion", "1, 0, 0, 1"},
                                                {"InternalName", "lock"},
                                                {"OriginalFilename", "lock.dll"},
                                                {"ProductVersion", "1, 0, 0, 1"}}));
    module_checks checks = check_module(facts);
    EXPECT_TRUE(checks.factory_exported);
    // No export besides the factory, not even one by number, which would have been listed as
    // "ordinal N".
    EXPECT_TRUE(checks.extras.empty());
    // What the real linker writes: the C functions from msvcrt.dll, none of
    // the C++ runtime's.
    EXPECT_EQ(facts.imports, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll", "vorn_string.dll"}));
    EXPECT_TRUE(facts.cxx_runtime.empty()) << facts.cxx_runtime.front();
    EXPECT_EQ(facts.gnu_abi, "");
    // A file from a real linker must pass without a complaint; a reader that is too strict would
    // show up here and not in the images built by hand.
    EXPECT_EQ(facts.damage, "");
}
#endif

}  // namespace
