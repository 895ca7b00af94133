#include "models/panel_model.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "util/file_read.h"
#include "util/text_util.h"

namespace vorn_host {

const std::string* control::property(const std::string& name) const {
    for (const auto& p : properties) {
        if (p.first == name) return &p.second;
    }
    return nullptr;
}

// Overwrites in place, so a known property keeps its position and the list keeps its order; names
// compare exactly, case included.
void control::set(const std::string& name, const std::string& value) {
    for (auto& p : properties) {
        if (p.first == name) {
            p.second = value;
            return;
        }
    }
    properties.emplace_back(name, value);
}

// The pointer goes into the controls vector: adding a control may move the elements and leave it
// dangling.
control* panel::find(const std::string& id) {
    for (auto& c : controls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// Casting const away is sound here because the other overload changes nothing, and the result
// becomes const again on return.
const control* panel::find(const std::string& id) const { return const_cast<panel*>(this)->find(id); }

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// A leading # decides which form is checked: "#c33" (4 characters) and "#cc3333" (7) pass, "#cc33"
// (5) does not. Without it, 1 to 32 ASCII letters pass, whether or not they name a real colour.
bool is_look_colour(const std::string& text) {
    if (!text.empty() && text[0] == '#') {
        if (text.size() != 4 && text.size() != 7) return false;
        return std::all_of(text.begin() + 1, text.end(), is_hex);
    }
    return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), is_letter);
}

panel_read parse_panel_text(const std::string& file, const std::string& text) {
    panel_read result;
    panel& content = result.content;
    content.file = file;
    int line = 0;
    int title_line = 0;
    // Ids and property names seen so far, so that each line is checked in
    // constant time: a property name maps to the last control (by index)
    // that has it.
    std::unordered_set<std::string> ids;
    // Controls are only ever appended, so an index equal to the current control's means a repeat
    // within it, and a smaller one means an earlier control had the name.
    std::unordered_map<std::string, size_t> property_owner;
    // A line declares at most one control, so the line count is an upper bound for the ids and the
    // set need not rehash.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    ids.reserve(lines);
    std::vector<std::string> words;
    std::string error;
    // Captures line by reference, so the message names the line being parsed at the time of the
    // call. It returns a copy of result, whose content still holds whatever was parsed before the
    // error.
    auto fail = [&](const std::string& message) {
        result.result = panel_read::malformed;
        result.error = file + ":" + std::to_string(line) + ": " + message;
        return result;
    };
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (size_t next = 0; next < text.size();) {
        // One line: [begin, end) without trailing blanks and line ends,
        // [start, end) without leading blanks either.
        const size_t begin = next;
        // For "a\nb" the first pass gets end 1 and next 2; the second finds no line end, so end
        // and next both become 3 and the loop stops. A final newline does not produce an extra
        // empty line.
        size_t end = text.find('\n', begin);
        next = end == std::string::npos ? text.size() : end + 1;
        end = end == std::string::npos ? text.size() : end;
        ++line;
        while (end > begin && (blank(text[end - 1]) || text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
        size_t start = begin;
        while (start < end && blank(text[start])) ++start;
        // Tested before the indentation, so an indented # line is a comment too and a property
        // name cannot begin with #.
        if (start == end || text[start] == '#') continue;
        // Indentation alone marks a property line; it belongs to the last control read, even when
        // a state line stands between them.
        if (start > begin) {
            if (content.controls.empty()) return fail("a property line must follow a control line");
            const size_t eq = text.find('=', start);
            // The search runs over the whole text, so it may find an = on a later line; eq >= end
            // rejects that.
            if (eq == std::string::npos || eq >= end) {
                return fail("expected {property}={value}, found " + quoted(text.substr(start, end - start)));
            }
            std::string name = trim_right(text.substr(start, eq - start));
            if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
                return fail("a property name is one word: " + quoted(name));
            }
            control& c = content.controls.back();
            const size_t owner = content.controls.size() - 1;
            // With caption in controls 0 and 1, the entry goes from 0 to 1; a second caption in
            // control 1 then finds 1 and fails.
            auto seen = property_owner.find(name);
            if (seen == property_owner.end()) {
                property_owner.emplace(name, owner);
            } else if (seen->second == owner) {
                return fail("property " + name + " given twice for control " + c.id);
            } else {
                seen->second = owner;
            }
            // In "  caption=Go" eq is 9 and end is 12, which gives a length of 2, "Go". Blanks
            // right after the = stay in the value, and "value=" gives an empty one.
            c.properties.emplace_back(std::move(name), text.substr(eq + 1, end - eq - 1));
            continue;
        }
        if (!split_words(text.substr(start, end - start), words, error)) return fail(error);
        if (words[0] == "title") {
            if (words.size() != 2) return fail("expected title {text} (quote a title with blanks)");
            // Line numbers start at 1, so 0 means that no title has been seen.
            if (title_line) {
                return fail("title given twice (first on line " + std::to_string(title_line) +
                            "): a panel has one title, before the controls");
            }
            if (!content.controls.empty()) return fail("the title comes before the controls");
            content.title = words[1];
            title_line = line;
        } else if (words[0] == "control") {
            if (words.size() < 2 || words.size() > 3) return fail("expected control {id} [enabled|disabled]");
            // insert both tests and records the id, so a repeat is caught before a second control
            // is added.
            if (!ids.insert(words[1]).second) return fail("control " + words[1] + " given twice");
            control c;
            c.id = words[1];
            if (words.size() == 3) {
                if (words[2] == "disabled") c.enabled = false;
                else if (words[2] != "enabled") return fail("expected enabled or disabled, found " + words[2]);
            }
            content.controls.push_back(std::move(c));
        } else if (words[0] == "state") {
            const char* const form = "expected state {name} colour {colour} [label {text}]";
            if (words.size() < 4 || words[2] != "colour") return fail(form);
            if (words[1].empty()) return fail("a state's name is not empty");
            state_look look{words[1], words[3], ""};
            if (!is_look_colour(look.colour)) {
                return fail("expected a colour (#rgb, #rrggbb or a name of letters), found " + quoted(look.colour));
            }
            if (words.size() > 4) {
                if (words[4] != "label" || words.size() < 6) {
                    return fail("expected label {text} after the colour, found " + quoted(words[4]));
                }
                // Joins the remaining words with single spaces: "Door" and "locked" become "Door
                // locked".
                for (size_t i = 5; i < words.size(); ++i) look.label += (i > 5 ? " " : "") + words[i];
            }
            // The replacement takes the old look's place in the list and is not merged with it: a
            // later line without a label drops the earlier label.
            auto same = std::find_if(content.looks.begin(), content.looks.end(),
                                     [&](const state_look& l) { return l.state == look.state; });
            if (same != content.looks.end()) *same = std::move(look);
            else content.looks.push_back(std::move(look));
        } else {
            return fail("unknown line " + quoted(words[0]) +
                        " (expected title, control, state or an indented property)");
        }
    }
    result.result = panel_read::ok;
    return result;
}

panel_read read_panel_file(const std::string& path) {
    std::string text;
    std::string why;
    const file_read read = read_text_file(path, text, panel_file_limit, &why);
    if (read != file_read::ok) {
        panel_read result;
        result.result = read == file_read::too_large ? panel_read::malformed : panel_read::missing;
        result.error = read == file_read::too_large ? path + ": a panel file of " + why : "cannot read " + path + ": " + why;
        return result;
    }
    return parse_panel_text(path, text);
}

// Replacing keeps the panel's place in the order first shown. Either branch can invalidate
// pointers obtained earlier: assignment replaces the panel's controls, and push_back may move
// every panel.
void panel_model::show(panel p) {
    if (panel* shown = find(p.id)) {
        *shown = std::move(p);
        return;
    }
    panels_.push_back(std::move(p));
}

panel* panel_model::find(const std::string& id) {
    for (auto& p : panels_) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

const panel* panel_model::find(const std::string& id) const { return const_cast<panel_model*>(this)->find(id); }

}  // namespace vorn_host
