#include "models/panel_model.h"

#include <sstream>

#include "util/text_util.h"

namespace vorn_host {

const std::string* control::property(const std::string& name) const {
    for (const auto& p : properties) {
        if (p.first == name) return &p.second;
    }
    return nullptr;
}

void control::set(const std::string& name, const std::string& value) {
    for (auto& p : properties) {
        if (p.first == name) {
            p.second = value;
            return;
        }
    }
    properties.emplace_back(name, value);
}

control* panel::find(const std::string& id) {
    for (auto& c : controls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

const control* panel::find(const std::string& id) const { return const_cast<panel*>(this)->find(id); }

panel_read parse_panel_text(const std::string& file, const std::string& text) {
    panel_read result;
    panel& content = result.content;
    content.file = file;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    auto fail = [&](const std::string& message) {
        result.result = panel_read::malformed;
        result.error = file + ":" + std::to_string(line) + ": " + message;
        return result;
    };
    while (std::getline(in, raw)) {
        ++line;
        std::string body = trim_right(raw);
        std::string stripped = trim_left(body);
        if (stripped.empty() || stripped[0] == '#') continue;
        if (body[0] == ' ' || body[0] == '\t') {
            if (content.controls.empty()) return fail("a property line must follow a control line");
            size_t eq = stripped.find('=');
            if (eq == std::string::npos) return fail("expected {property}={value}, found " + quoted(stripped));
            std::string name = trim_right(stripped.substr(0, eq));
            if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
                return fail("a property name is one word: " + quoted(name));
            }
            control& c = content.controls.back();
            if (c.property(name)) return fail("property " + name + " given twice for control " + c.id);
            c.set(name, stripped.substr(eq + 1));
            continue;
        }
        std::vector<std::string> words;
        std::string error;
        if (!split_words(stripped, words, error)) return fail(error);
        if (words[0] == "title") {
            if (words.size() != 2) return fail("expected title {text} (quote a title with blanks)");
            if (!content.controls.empty()) return fail("the title comes before the controls");
            content.title = words[1];
        } else if (words[0] == "control") {
            if (words.size() < 2 || words.size() > 3) return fail("expected control {id} [enabled|disabled]");
            if (content.find(words[1])) return fail("control " + words[1] + " given twice");
            control c;
            c.id = words[1];
            if (words.size() == 3) {
                if (words[2] == "disabled") c.enabled = false;
                else if (words[2] != "enabled") return fail("expected enabled or disabled, found " + words[2]);
            }
            content.controls.push_back(c);
        } else {
            return fail("unknown line " + quoted(words[0]) + " (expected title, control or an indented property)");
        }
    }
    result.result = panel_read::ok;
    return result;
}

panel_read read_panel_file(const std::string& path) {
    std::string text;
    if (!read_text_file(path, text)) {
        panel_read result;
        result.result = panel_read::missing;
        result.error = "cannot read " + path;
        return result;
    }
    return parse_panel_text(path, text);
}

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
