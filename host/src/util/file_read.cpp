/*
 * Reads a regular file into memory under a byte cap, or just its first bytes, and words the
 * reasons for a refusal. Both readers open the path through readable_file, ask ok() before they
 * read, and leave closing to its destructor on every return.
 */
#include "util/file_read.h"

#include "util/readable_file.h"

namespace vorn_host {

std::string limit_words(uint64_t limit) {
    std::string words = "the limit of " + std::to_string(limit) + " bytes";
    // The MiB form is added for whole multiples alone: 16777216 gives "(16 MiB)", 1000000 gives no
    // second figure.
    if (limit >= (1u << 20) && limit % (1u << 20) == 0) words += " (" + std::to_string(limit >> 20) + " MiB)";
    return words;
}

std::string above_limit(uint64_t size, uint64_t limit) { return std::to_string(size) + " bytes, above " + limit_words(limit); }

file_read read_text_file(const std::string& path, std::string& out, uint64_t limit, std::string* why) {
    std::string words;
    auto fail = [&](const std::string& text, file_read result = file_read::unreadable) {
        if (why) *why = text;
        return result;
    };
    readable_file file(path, words);
    if (!file.ok()) return fail(words);
    // Refused by its size: a sparse file of a GiB costs nothing.
    if (file.size() > limit) return fail(above_limit(file.size(), limit), file_read::too_large);
    std::string text;
    text.reserve(static_cast<size_t>(file.size()));
    // One byte beyond the cap tells a file that grew since it was opened.
    if (!file.read(limit + 1, text, words)) return fail(words);
    if (text.size() > limit) return fail("it grew above " + limit_words(limit) + " while it was read", file_read::too_large);
    // out is assigned here and nowhere earlier, so a failed read leaves the caller's text as it
    // was.
    out = std::move(text);
    return file_read::ok;
}

bool read_file_start(const std::string& path, size_t size, std::string& out) {
    out.clear();
    std::string words;
    readable_file file(path, words);
    if (!file.ok() || !file.read(size, out, words)) {
        // A read can fail after some blocks were already appended; that partial text is dropped.
        out.clear();
        return false;
    }
    return true;
}

}  // namespace vorn_host
