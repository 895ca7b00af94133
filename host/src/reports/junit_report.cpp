/*
 * Gathers one test case per scenario from the event stream and renders all of them as JUnit XML on
 * request. From began to ended, on collects the module's output and, for runs with numbered
 * events, a transcript trimmed to its end; ended turns these into a test_case in cases_. Errors
 * from outside a scenario join the same list through add_error. xml only reads that list, and
 * write puts its text into a file, so both can be called again after more cases have come.
 */
#include "reports/junit_report.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "reports/transcript.h"
#include "session/fault_ids.h"
#include "util/text_util.h"

namespace vorn_host {

namespace {

// The transcript of a random run is kept to about this many bytes of its
// end, and this many of its last lines go into the report.
const size_t tail_bytes = 64 * 1024;
const size_t tail_lines = 60;
// The module's output kept for one test case.
const size_t output_kept = 256 * 1024;

// "1 fault", "2 faults".
std::string counted(size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// The last lines of text, at most tail_lines.
std::string last_lines(const std::string& text) {
    // Steps back over one newline per line wanted and returns what follows the last one found.
    // With a tail of 2 lines, "a\nb\nc\n" starts at the final newline, index 5, moves to 3 and
    // then to 1, and returns "b\nc\n". A text with fewer lines comes back whole.
    size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n') --at;  // the last line's own end
    for (size_t n = 0; n < tail_lines; ++n) {
        // The test for 0 keeps at - 1 from wrapping round to the largest size_t, which would
        // search the whole text again.
        const size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
        if (newline == std::string::npos) return text;
        at = newline;
    }
    return text.substr(at + 1);
}

// Gives visible text for a byte that cannot stand in the XML as it is: an escape byte becomes the
// four characters \x1B.
std::string hex_byte(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t utf8_length(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The leading bits give the length: 0xE2 is 1110 0010, so 3. A continuation byte such as 0x82
    // matches no pattern and gives 0, as does a sequence that the end of the text cuts short.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms and code points beyond Unicode are no UTF-8.
    if (length == 2 && c < 0xC2) return 0;
    // E0 9F BF would be U+07FF, which two bytes already hold.
    if (length == 3 && c == 0xE0 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return 0;
    if (length == 3 && c == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) return 0;  // surrogates
    // After F0, a second byte below 0x90 is an overlong form; after F4, one of 0x90 or more passes
    // U+10FFFF, as F4 90 80 80 would be U+110000.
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

// Makes text fit for both attribute values and element content. Newlines and tabs become character
// references because an XML parser turns raw ones in an attribute into spaces, which would run the
// lines of a message together.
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
        // Newline and tab were handled above, so this takes the other control characters, carriage
        // return included. XML 1.0 forbids most of them even as references.
        if (c < 0x20 || c == 0x7f) {
            out += hex_byte(c);
            ++i;
            continue;
        }
        const size_t length = utf8_length(text, i);
        // Only the one bad byte is passed over, so a valid character right after it is still read
        // as such.
        if (length == 0) {
            out += hex_byte(c);
            ++i;
            continue;
        }
        // U+FFFE and U+FFFF are UTF-8 but no XML character.
        if (length == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
            out += "\xEF\xBF\xBD";
            i += length;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// Separate tests, not a visit, because one event can concern several parts. Their order counts:
// began sets up the transcript before the event is handed to it, and ended reaches the transcript
// before its last lines are taken.
void junit_report::on(const event& e) {
    if (const auto* b = std::get_if<ev::began>(&e)) {
        started_ = std::chrono::steady_clock::now();
        module_output_.clear();
        output_cut_ = false;
        last_call_.clear();
        call_shown_ = false;
        // The transcript writes into tail_text_, so it goes before the stream does.
        tail_.reset();
        tail_text_.reset();
        if (b->config.numbered_events) {
            tail_text_.reset(new std::ostringstream);
            tail_.reset(new transcript(*tail_text_, false));
        }
    }
    if (const auto* c = std::get_if<ev::called>(&e)) {
        last_call_ = c->what.what;
        call_shown_ = false;
    }
    if (const auto* o = std::get_if<ev::output>(&e)) {
        std::string lines;
        // The call's name heads its output only once, however many pieces follow.
        if (!call_shown_) lines = (last_call_.empty() ? std::string("(before any call)") : last_call_) + "\n";
        lines += std::string("  !! ") + stream_name(o->stream) + " " + quoted(o->text);
        if (o->cut) lines += " (and " + std::to_string(o->cut) + " bytes more, not kept)";
        lines += "\n";
        // A piece is kept whole or not at all. With 262,000 bytes kept, one of 300 would pass the
        // limit of 262,144 and is dropped, while a later one of 100 still fits. call_shown_ is set
        // only when the heading was really stored, so a dropped piece does not take it along.
        if (module_output_.size() + lines.size() <= output_kept) {
            module_output_ += lines;
            call_shown_ = true;
        } else {
            output_cut_ = true;
        }
    }
    if (tail_) {
        tail_->on(e);
        // Trimming waits until four times the wanted size is reached, so the copying happens once
        // per many events and not at each one. The cut falls after a newline, so the rest begins
        // with a whole line.
        if (static_cast<size_t>(tail_text_->tellp()) > 4 * tail_bytes) {
            const std::string text = tail_text_->str();
            const size_t cut = text.find('\n', text.size() - tail_bytes);
            tail_text_->str(cut == std::string::npos ? std::string() : text.substr(cut + 1));
            // str leaves the write position at the start, and without this the next event would
            // overwrite the text just kept.
            tail_text_->seekp(0, std::ios::end);
        }
    }
    if (const auto* end = std::get_if<ev::ended>(&e)) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        test_case c{end->summary, seconds, std::string(), std::string()};
        // Only a numbered run that did not pass shows its replay and transcript; module output is
        // added below whatever the outcome.
        if (tail_ && end->summary.outcome != session_summary::passed) {
            if (replay_ && !replay_->text().empty()) {
                c.output = "the replay" + (replay_->written().empty() ? std::string() : " (" + replay_->written() + ")") +
                           ":\n" + replay_->text() + "\n";
            }
            c.output += "the transcript's last lines:\n" + last_lines(tail_text_->str());
        }
        if (!module_output_.empty() || output_cut_) {
            // Put in front of the replay and transcript gathered above. With output_cut_ set, the
            // section appears even if no piece was small enough to keep.
            std::string written = "what the module wrote to its standard output and error:\n" + module_output_;
            if (output_cut_) written += "(more of it, not kept here)\n";
            c.output = written + (c.output.empty() ? "" : "\n") + c.output;
        }
        tail_.reset();
        tail_text_.reset();
        cases_.push_back(std::move(c));
    }
}

void junit_report::add_error(const std::string& name, const std::string& type, const std::string& text) {
    test_case c;
    c.summary.file = name;
    // Any outcome other than passed and failed counts as an error in xml. A type that is not empty
    // also selects the short form there, with the text alone and no verdict, stack or events.
    c.summary.outcome = session_summary::bad_input;
    c.summary.error = text;
    c.error_type = type;
    cases_.push_back(std::move(c));
}

std::string junit_report::xml() const {
    size_t failures = 0, errors = 0;
    double total = 0;
    // The totals stand in the opening tags, so they are needed before the first case is written.
    // Cases that passed, failed, timed out and had bad input give 4 tests, 1 failure and 2 errors.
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
        // A passed case with output cannot use the short form, since its output has to go inside
        // the element.
        if (s.outcome == session_summary::passed && c.output.empty()) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        const std::string id = verdict_id(s);
        if (!id.empty()) out += "      <properties><property name=\"fault\" value=\"" + escape(id) + "\"/></properties>\n";
        std::string body;
        for (const std::string& p : s.problems) body += p + "\n";
        if (s.problems_not_kept) body += "and " + std::to_string(s.problems_not_kept) + " more, not kept\n";
        if (s.outcome == session_summary::passed) {
            // Only its output to show.
        } else if (s.outcome == session_summary::failed) {
            // Reads like "2 of 5 expectations failed, 1 fault: " and the first problem. When the
            // summary has an event count, it is "1 fault in 200 events" instead.
            std::string message = std::to_string(s.failed_expectations) + " of " + counted(s.expectations, "expectation") +
                                  " failed, " + counted(s.faults, "fault");
            if (s.events) message = counted(s.faults, "fault") + " in " + counted(*s.events, "event");
            if (!s.problems.empty()) message += ": " + s.problems.front();
            out += "      <failure type=\"failed\" message=\"" + escape(message) + "\">" + escape(body) + "</failure>\n";
        } else if (!c.error_type.empty()) {
            out += "      <error type=\"" + escape(c.error_type) + "\" message=\"" + escape(s.error) + "\">" + escape(s.error) +
                   "</error>\n";
        } else {
            const std::string verdict = verdict_name(s.outcome);
            if (!s.stack.empty()) {
                // The body's order is problems, stack, last events. Every outcome but a timeout
                // that brings a stack is worded as a crash.
                body += std::string(s.outcome == session_summary::timed_out ? "timed out in " : "crashed in ") +
                        stack_line(s.stack) + "\nthe stack:\n";
                for (const stack_frame& f : s.stack) body += "  " + stack_frame_line(f) + "\n";
            }
            if (!s.last_events.empty()) {
                body += "the last events:\n";
                for (const std::string& e : s.last_events) body += "  " + e + "\n";
            }
            out += "      <error type=\"" + escape(verdict) + "\" message=\"" + escape(verdict + ": " + s.error) + "\">" +
                   escape(s.error + "\n" + body) + "</error>\n";
        }
        if (!c.output.empty()) out += "      <system-out>" + escape(c.output) + "</system-out>\n";
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

// Replaces an existing file. Binary mode keeps the newlines as they are on Windows too.
bool junit_report::write(const std::string& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << xml();
    // Closed before the result is read, because buffered bytes may fail to be written only at this
    // point. A file that could not be opened also gives false.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace vorn_host
