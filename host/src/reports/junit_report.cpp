#include "reports/junit_report.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vorn_host {

namespace {

std::string hex_byte(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t utf8_length(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms and code points beyond Unicode are no UTF-8.
    if (length == 2 && c < 0xC2) return 0;
    if (length == 3 && c == 0xE0 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return 0;
    if (length == 3 && c == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) return 0;  // surrogates
    if (length == 4 && (c > 0xF4 || (c == 0xF0 && static_cast<unsigned char>(text[i + 1]) < 0x90) ||
                        (c == 0xF4 && static_cast<unsigned char>(text[i + 1]) >= 0x90))) {
        return 0;
    }
    return length;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

std::string junit_report::escape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&': out += "&amp;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        case '"': out += "&quot;"; ++i; continue;
        case '\'': out += "&apos;"; ++i; continue;
        case '\n': out += "&#10;"; ++i; continue;
        case '\t': out += "&#9;"; ++i; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            out += hex_byte(c);
            ++i;
            continue;
        }
        const size_t length = utf8_length(text, i);
        if (length == 0) {
            out += hex_byte(c);
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

void junit_report::on(const event& e) {
    if (std::holds_alternative<ev::began>(e)) {
        started_ = std::chrono::steady_clock::now();
    } else if (const auto* end = std::get_if<ev::ended>(&e)) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        cases_.push_back(test_case{end->summary, seconds});
    }
}

std::string junit_report::xml() const {
    size_t failures = 0, errors = 0;
    double total = 0;
    for (const test_case& c : cases_) {
        total += c.seconds;
        if (c.summary.outcome == session_summary::failed) ++failures;
        else if (c.summary.outcome != session_summary::passed) ++errors;
    }
    const std::string stem = std::filesystem::path(module_).stem().string();
    const std::string counts = " tests=\"" + std::to_string(cases_.size()) + "\" failures=\"" + std::to_string(failures) +
                               "\" errors=\"" + std::to_string(errors) + "\"";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"vorn-host\"" + counts + " time=\"" + seconds_text(total) + "\">\n";
    out += "  <testsuite name=\"" + escape("vorn-host " + module_) + "\"" + counts + " skipped=\"0\" time=\"" +
           seconds_text(total) + "\">\n";
    for (const test_case& c : cases_) {
        const session_summary& s = c.summary;
        out += "    <testcase classname=\"" + escape("vorn-host." + stem) + "\" name=\"" + escape(s.file) + "\" time=\"" +
               seconds_text(c.seconds) + "\"";
        if (s.outcome == session_summary::passed) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        std::string body;
        for (const std::string& p : s.problems) body += p + "\n";
        if (s.outcome == session_summary::failed) {
            std::string message = std::to_string(s.failed_expectations) + " of " + std::to_string(s.expectations) +
                                  " expectations failed, " + std::to_string(s.faults) + " faults";
            if (s.events) message = std::to_string(s.faults) + " faults in " + std::to_string(s.events) + " events";
            if (!s.problems.empty()) message += ": " + s.problems.front();
            out += "      <failure type=\"failed\" message=\"" + escape(message) + "\">" + escape(body) + "</failure>\n";
        } else {
            const std::string verdict = verdict_name(s.outcome);
            if (!s.last_events.empty()) {
                body += "the last events:\n";
                for (const std::string& e : s.last_events) body += "  " + e + "\n";
            }
            out += "      <error type=\"" + escape(verdict) + "\" message=\"" + escape(verdict + ": " + s.error) + "\">" +
                   escape(s.error + "\n" + body) + "</error>\n";
        }
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

bool junit_report::write(const std::string& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << xml();
    file.close();
    return static_cast<bool>(file);
}

}  // namespace vorn_host
