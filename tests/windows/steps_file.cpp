/*
 * Loads a whole steps file into one buffer and cuts it up in place: newlines and tabs become NULs,
 * then unescape shortens each field where it lies. The step_line entries only point into that
 * buffer, so both allocations are kept until the destructor. A line is counted as a step once all
 * its fields are parsed.
 */
#include "steps_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"

namespace vorn_win_test {
namespace {
const long maxFileSize = 16L << 20;

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Undoes the escapes of field in place; false for the null field.
bool unescape(char* field) {
    // Compared before any escape is undone, so the two-character text \N can still be written as
    // \\N.
    if (strcmp(field, "\\N") == 0)
        return false;
    char* out = field;
    // An escape yields at most one character for the two or more it takes, so out never overtakes
    // p.
    for (const char* p = field; *p != '\0'; ++p) {
        if (*p != '\\' || p[1] == '\0') {
            *out++ = *p;
            continue;
        }
        ++p;
        switch (*p) {
            case 't':
                *out++ = '\t';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'x':
                // \x41 gives 4 * 16 + 1 = 65, 'A'; without two hex digits the \x is dropped and
                // reading goes on after it.
                if (hexDigit(p[1]) >= 0 && hexDigit(p[2]) >= 0) {
                    *out++ = static_cast<char>(hexDigit(p[1]) * 16 + hexDigit(p[2]));
                    p += 2;
                }
                break;
            default:
                *out++ = *p;
                break;
        }
    }
    *out = '\0';
    return true;
}
}  // namespace

steps_file::~steps_file() {
    free(buffer_);
    free(lines_);
}

bool steps_file::read(const char* path) {
    char name[300];
    snprintf(name, sizeof name, "read the steps file %s", path);
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return check(false, name);
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 0 || size > maxFileSize || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return check(false, name);
    }
    buffer_ = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (buffer_ == nullptr) {
        fclose(f);
        return check(false, name);
    }
    const size_t got = fread(buffer_, 1, static_cast<size_t>(size), f);
    fclose(f);
    if (got != static_cast<size_t>(size))
        return check(false, name);
    buffer_[size] = '\0';

    int lines = 0;
    for (const char* p = buffer_; *p != '\0'; ++p) lines += *p == '\n';
    // One entry per newline, plus one for a last line without its own; empty lines are skipped
    // below, so this is an upper bound.
    lines_ = static_cast<step_line*>(calloc(static_cast<size_t>(lines) + 1, sizeof(step_line)));
    if (lines_ == nullptr)
        return check(false, name);
    char* p = buffer_;
    while (*p != '\0') {
        char* end = strchr(p, '\n');
        if (end != nullptr)
            *end = '\0';
        if (*p != '\0') {
            step_line& line = lines_[count_];
            line.count = 0;
            for (char* field = p;;) {
                char* tab = strchr(field, '\t');
                if (tab != nullptr)
                    *tab = '\0';
                if (line.count == step_line::maxFields) {
                    printf("       line %d has more than %d fields\n", count_ + 1,
                           step_line::maxFields);
                    return check(false, name);
                }
                // The tab is cut before unescaping, so an escaped \t stays inside its field.
                line.at[line.count++] = unescape(field) ? field : nullptr;
                if (tab == nullptr)
                    break;
                field = tab + 1;
            }
            ++count_;
        }
        if (end == nullptr)
            break;
        p = end + 1;
    }
    // A file without a single step fails too.
    return check(count_ > 0, name);
}

}  // namespace vorn_win_test
