// The version resource of lock.dll, read as a host or Explorer reads it
// (GetFileVersionInfoA, VerQueryValueA), and walked raw to prove that the
// string table holds exactly the facts and nothing else.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "windows_check.h"
#include "module.h"
#include "text.h"
#include "win_tests.h"

namespace vorn_win_test {
using namespace vorn_check;
namespace {

struct fact {
    const char* key;
    const char* value;
};

// The string table "080904b0": English (United Kingdom), Unicode.
const char stringTable[] = "080904b0";
const fact facts[] = {
    {"FileDescription", "Core: Router Lock Button"},
    {"FileVersion", "1, 0, 0, 1"},
    {"InternalName", "lock"},
    {"OriginalFilename", "lock.dll"},
    {"ProductVersion", "1, 0, 0, 1"},
};
const unsigned factCount = sizeof facts / sizeof facts[0];

// Whether the log (one line each) holds line.
bool hasLine(const char* log, const char* line) {
    const size_t n = strlen(line);
    for (const char* p = log; *p != '\0';) {
        const char* e = strchr(p, '\n');
        const size_t length = e != nullptr ? static_cast<size_t>(e - p) : strlen(p);
        if (length == n && memcmp(p, line, n) == 0) return true;
        if (e == nullptr) break;
        p = e + 1;
    }
    return false;
}

// One node of the raw version block: length, value length, type, a UTF-16
// key, then the value and the children, each aligned to 4 bytes.
struct node {
    const uint8_t* start;
    const uint8_t* end;
    const uint8_t* value;
    const uint8_t* children;
    uint16_t valueLength;
    char key[64];  // the key in 8-bit text (the keys are ASCII)
};

const uint8_t* align4(const uint8_t* base, const uint8_t* p) {
    return base + ((static_cast<size_t>(p - base) + 3) & ~static_cast<size_t>(3));
}

// Reads the node at p within [base, limit); false when it does not fit.
bool readNode(const uint8_t* base, const uint8_t* p, const uint8_t* limit, node& out) {
    if (limit - p < 6) return false;
    uint16_t length, valueLength, type;
    memcpy(&length, p, 2);
    memcpy(&valueLength, p + 2, 2);
    memcpy(&type, p + 4, 2);
    if (length < 6 || length > limit - p) return false;
    out.start = p;
    out.end = p + length;
    out.valueLength = valueLength;
    const uint8_t* k = p + 6;
    size_t n = 0;
    for (;;) {
        if (out.end - k < 2) return false;
        uint16_t c;
        memcpy(&c, k, 2);
        k += 2;
        if (c == 0) break;
        if (n + 1 < sizeof out.key) out.key[n++] = c < 128 ? static_cast<char>(c) : '?';
    }
    out.key[n] = '\0';
    out.value = align4(base, k);
    // Text values count UTF-16 characters, binary ones bytes.
    const size_t valueBytes = type == 1 ? static_cast<size_t>(valueLength) * 2 : valueLength;
    out.children = align4(base, out.value + valueBytes);
    if (out.children > out.end) out.children = out.end;
    return true;
}

// The names of the string tables, and the keys of their strings, one a line;
// count receives the number of strings.
void listStrings(const uint8_t* block, size_t size, text& tables, text& keys, unsigned& count) {
    node root;
    if (!readNode(block, block, block + size, root)) return;
    for (const uint8_t* p = root.children; p < root.end;) {
        node info;
        if (!readNode(block, p, root.end, info)) return;
        if (strcmp(info.key, "StringFileInfo") == 0) {
            for (const uint8_t* q = info.children; q < info.end;) {
                node table;
                if (!readNode(block, q, info.end, table)) return;
                tables.appendLine(table.key);
                for (const uint8_t* r = table.children; r < table.end;) {
                    node entry;
                    if (!readNode(block, r, table.end, entry)) return;
                    keys.appendLine(entry.key);
                    ++count;
                    r = align4(block, entry.end);
                }
                q = align4(block, table.end);
            }
        }
        p = align4(block, info.end);
    }
}

}  // namespace

void runVersionFacts() {
    check_scope("version resource of lock.dll: ");
    char path[MAX_PATH];
    if (!check(besideProgram("lock.dll", path, sizeof path), "path")) return;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (!check(size != 0, "GetFileVersionInfoSizeA")) return;
    static uint8_t block[16384];
    if (!check(size <= sizeof block, "fits the buffer")) return;
    if (!check(GetFileVersionInfoA(path, 0, size, block) != 0, "GetFileVersionInfoA")) return;

    // Translation: exactly one pair, English (United Kingdom) and Unicode.
    void* value = nullptr;
    UINT length = 0;
    if (check(VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length) != 0,
              "VerQueryValueA Translation")) {
        check(length == 4, "one translation");
        WORD pair[2] = {0, 0};
        memcpy(pair, value, length >= 4 ? 4 : length);
        check_number(pair[0], 0x0809, "language English, United Kingdom");
        check_number(pair[1], 1200, "code page Unicode");
    }

    // Each fact through its query.
    for (const fact& f : facts) {
        char query[128];
        snprintf(query, sizeof query, "\\StringFileInfo\\%s\\%s", stringTable, f.key);
        value = nullptr;
        length = 0;
        char name[160];
        snprintf(name, sizeof name, "VerQueryValueA %s", f.key);
        if (!check(VerQueryValueA(block, query, &value, &length) != 0, name)) continue;
        check_text(static_cast<const char*>(value), f.value, f.key);
    }
    // A fact the module does not state is absent.
    check(VerQueryValueA(block, "\\StringFileInfo\\080904b0\\CompanyName", &value, &length) == 0,
          "no CompanyName");

    // Exactly these strings, in one table.
    text tables;
    text keys;
    unsigned count = 0;
    listStrings(block, size, tables, keys, count);
    check_text(tables.c_str(), stringTable, "one string table");
    bool all = count == factCount;
    for (const fact& f : facts) all = all && hasLine(keys.c_str(), f.key);
    if (!check(all, "exactly the facts, no other string")) printf("       strings:\n%s\n", keys.c_str());

    // The fixed part: file and product version 1.0.0.1, a DLL.
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (check(VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) != 0 &&
                  length >= sizeof(VS_FIXEDFILEINFO),
              "VerQueryValueA \\")) {
        check_number(fixed->dwSignature, 0xFEEF04BD, "signature");
        check_number(fixed->dwFileVersionMS, 0x00010000, "file version 1.0");
        check_number(fixed->dwFileVersionLS, 0x00000001, "file version .0.1");
        check_number(fixed->dwProductVersionMS, 0x00010000, "product version 1.0");
        check_number(fixed->dwProductVersionLS, 0x00000001, "product version .0.1");
        check_number(fixed->dwFileType, VFT_DLL, "file type DLL");
    }
    check_scope("");
}

}  // namespace vorn_win_test
