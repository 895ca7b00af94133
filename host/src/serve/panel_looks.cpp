/*
 * Reads the state lines of a panel file into a list of looks, one for each state, and notes a
 * problem for a line it cannot use instead of giving up on the file. read_panel_looks checks the
 * file's kind and size and hands the text to parse_panel_looks, which tests each colour with
 * is_look_colour.
 */
#include "serve/panel_looks.h"

#include <filesystem>
#include <sstream>

#include "util/text_util.h"

namespace vorn_host::serve {

namespace {

constexpr uintmax_t file_limit = 1 << 20;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_look_colour(const std::string& text) {
    // Lengths 4 and 7 are #rgb and #rrggbb. A text of such a length without the # goes on to the
    // name test, so blue passes there, while #12 has length 3 and fails on its #.
    if (text.size() == 4 || text.size() == 7) {
        if (text[0] == '#') {
            for (size_t i = 1; i < text.size(); ++i) {
                if (!is_hex(text[i])) return false;
            }
            return true;
        }
    }
    if (text.empty() || text.size() > 32) return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

panel_looks parse_panel_looks(const std::string& file, const std::string& text) {
    panel_looks result;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        // The keyword is looked for in the trimmed body, but only raw still shows whether the line
        // was indented.
        const std::string body = trim_left(trim_right(raw));
        // Indented lines are properties; only top-level state lines are looks.
        if (body.empty() || raw[0] == ' ' || raw[0] == '\t' || body.compare(0, 6, "state ") != 0) continue;
        auto problem = [&](const std::string& message) {
            result.problems.push_back(file + ":" + std::to_string(line) + ": " + message);
        };
        std::vector<std::string> words;
        std::string error;
        if (!split_words(body, words, error)) {
            problem(error);
            continue;
        }
        if (words.size() < 4 || words[2] != "colour") {
            problem("expected state {name} colour {colour} [label {text}]");
            continue;
        }
        state_look look{words[1], words[3], ""};
        if (!is_look_colour(look.colour)) {
            problem("expected a colour (#rgb, #rrggbb or a name of letters), found " + vorn_host::quoted(look.colour));
            continue;
        }
        if (words.size() > 4) {
            // A bare label gives five words and is refused, since its text would start at the
            // sixth.
            if (words[4] != "label" || words.size() < 6) {
                problem("expected label {text} after the colour, found " + vorn_host::quoted(words[4]));
                continue;
            }
            // The label: one (quoted) word, or the words of the rest of the line.
            for (size_t i = 5; i < words.size(); ++i) look.label += (i > 5 ? " " : "") + words[i];
        }
        bool replaced = false;
        // A repeated state takes the place of the earlier look, so the list keeps the order in
        // which states first appeared.
        for (state_look& earlier : result.looks) {
            if (earlier.state == look.state) {
                earlier = look;
                replaced = true;
            }
        }
        if (!replaced) result.looks.push_back(look);
    }
    return result;
}

panel_looks read_panel_looks(const std::string& path) {
    panel_looks result;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // ec from file_size is tested before is_regular_file sets it anew.
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
        result.problems.push_back(path + ": cannot read the panel file for its state looks");
        return result;
    }
    // Exactly 1048576 bytes still pass.
    if (size > file_limit) {
        result.problems.push_back(path + ": larger than 1 MiB; its state looks are not read");
        return result;
    }
    std::string text;
    if (!read_text_file(path, text)) {
        result.problems.push_back(path + ": cannot read the panel file for its state looks");
        return result;
    }
    return parse_panel_looks(path, text);
}

}  // namespace vorn_host::serve
