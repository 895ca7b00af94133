/*
 * Turns the events of a run into JSON objects. What happens within a step is gathered in step_
 * while open_ is set, and the object is written when the next step, an expectation, the verdict or
 * end_step closes it. Expectations, verdicts and the run's own objects are written directly. All
 * of them leave through write, which serves either the sink or the stream. A began event has to
 * come before a scenario's steps, since it sets the file name and the position key they carry.
 */
#include "reports/json_report.h"

#include <cstdio>

#include "reports/device_json.h"
#include "session/fault_ids.h"
#include "util/signal_name.h"
#include "util/text_util.h"

namespace vorn_host {

namespace {

// Each frame: its module and offset, and its function and source line
// where they are known.
nlohmann::ordered_json stack_json(const std::vector<stack_frame>& stack) {
    // Made as an array from the start, so that no frames would give [] and not null.
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const stack_frame& f : stack) {
        char offset[32];
        // The offset is a hexadecimal string, not a number, since many JSON readers hold numbers
        // as doubles and lose digits above 2^53. An offset of 4660 becomes "0x1234".
        std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(f.offset));
        nlohmann::ordered_json one = {{"module", f.module}, {"offset", offset}};
        if (!f.function.empty()) one["function"] = f.function;
        if (!f.file.empty()) one["file"] = f.file;
        if (f.line > 0) one["line"] = f.line;
        frames.push_back(one);
    }
    return frames;
}

}  // namespace

// A sink gets the object itself, with its texts as they came. For the stream, the indent of -1
// keeps the object on one line, and the replace handler matters because dump would otherwise throw
// on a byte that is not UTF-8.
void json_report::write(const json& object) {
    if (sink_) {
        sink_(object);
        return;
    }
    *out_ << object.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
}

void json_report::append_text(json& call, const std::string& name, const std::string& text) {
    // In place: a call's thousands of writes cost their length, not its
    // square.
    json& kept = call[name];
    // A name not seen before has just been created as null by the lookup above, and has to become
    // a string before get_ref can be used on it.
    if (!kept.is_string()) kept = std::string();
    kept.get_ref<std::string&>() += text;
}

// Does nothing when the report has a sink, as out_ is null then. Steps and expectations are
// written without a flush of their own; the next call or verdict flushes them too.
void json_report::flush() {
    if (out_) out_->flush();
}

void json_report::run(const json& facts) {
    json object = {{"type", "run"}};
    // Copied key by key to keep "type" in front and the facts in the caller's order. A fact named
    // "type" would replace the value set above.
    for (auto it = facts.begin(); it != facts.end(); ++it) object[it.key()] = it.value();
    write(object);
    flush();
}

void json_report::error(const std::string& kind, const std::string& message, int exit_code) {
    write({{"type", "error"}, {"kind", kind}, {"error", message}, {"exit_code", exit_code}});
    flush();
}

void json_report::on(const event& e) {
    std::visit(overloaded{
                   [&](const ev::began& b) { begin(b); },
                   [&](const ev::step_began& s) { begin_step(s); },
                   [&](const ev::called& c) {
                       // The flush sends out the objects written before this one. The step that
                       // holds this call is still being gathered and is not among them.
                       call(c.what);
                       flush();
                   },
                   [&](const ev::returned& r) { current_call()["returned"] = ev::said(r); },
                   [&](const ev::command_sent& c) { command(c); },
                   [&](const ev::released& r) {
                       json& c = current_call();
                       if (!c.contains("releases")) c["releases"] = json::array();
                       c["releases"].push_back(r.what);
                   },
                   [&](const ev::diagnostics& d) { append_text(current_call(), "diagnostics", d.text); },
                   [&](const ev::output& o) {
                       json& c = current_call();
                       const std::string name = stream_name(o.stream);
                       append_text(c, name, o.text);
                       // The cut counts add up over the call: pieces that lost 100 and then 50
                       // bytes leave 150. The key is absent while nothing was cut.
                       if (o.cut) c[name + "_cut"] = (c.contains(name + "_cut") ? c[name + "_cut"].get<uint64_t>() : 0) + o.cut;
                   },
                   [&](const ev::note& n) { pending_list("notes").push_back(n.text); },
                   [&](const ev::warning& w) { pending_list("warnings").push_back(w.text); },
                   [&](const ev::fault& f) {
                       pending_list("faults").push_back(json{{"where", f.where}, {"message", f.message}, {"id", id_name(f.id)}});
                   },
                   [&](const ev::expectation& x) { expectation(x); },
                   [&](const ev::panels_shown& p) { show_panels(p.panels, p.only); },
                   [&](const ev::devices_shown& d) { show_devices(d.devices); },
                   [&](const ev::ended& end_of) { end(end_of.summary); },
                   [&](const ev::run_ended& r) {
                       write({{"type", "summary"}, {"passed", r.passed}, {"failed", r.failed}, {"exit_code", r.exit_code}});
                       flush();
                   },
               },
               e);
}

// A step still open from an earlier scenario is dropped here, not written; end is what completes
// the last step.
void json_report::begin(const ev::began& e) {
    file_ = e.file;
    position_ = e.config.numbered_events ? "event" : "line";
    open_ = false;
    started_ = std::chrono::steady_clock::now();
}

// May be called at any time: with no step open it does nothing, so its callers need not check
// first.
void json_report::close_step() {
    if (!open_) return;
    // Cleared before the write, so that a sink that throws, or that calls end_step itself, does
    // not get the same object twice.
    open_ = false;
    write(step_);
}

void json_report::begin_step(const ev::step_began& s) {
    close_step();
    const char* type = is_event(s.kind) ? "event" : is_setup(s.kind) ? "setup" : "show";
    step_ = json{{"type", type}, {"scenario", file_}, {position_, s.line}, {"step", s.source}};
    // An event that causes no call still shows an empty "calls"; setup and show steps get the key
    // only when something is reported for a call.
    if (is_event(s.kind)) step_["calls"] = json::array();
    open_ = true;
}

// Returns the array step_[name], made on first use. The reference holds only until step_ gains
// another key: ordered_json keeps its members in a vector, which may move them as it grows.
json_report::json& json_report::pending_list(const char* name) {
    if (!open_) {
        // Reports outside any step (none are expected) still get an object.
        step_ = json{{"type", "event"}, {"scenario", file_}, {"calls", json::array()}};
        open_ = true;
    }
    if (!step_.contains(name)) step_[name] = json::array();
    return step_[name];
}

json_report::json& json_report::current_call() {
    json& calls = pending_list("calls");
    // Output, diagnostics or commands that come before the step's first call need an object to
    // join, so they get one whose call is empty. A real call is then added after it.
    if (calls.empty()) calls.push_back(json{{"call", ""}});
    return calls.back();
}

// A text of exactly shown_text_limit bytes is still kept whole, without a length key. The length,
// where given, is that of the full text in bytes, so a reader can tell how much is left out.
void json_report::bounded(json& object, const std::string& name, const std::string& text) {
    if (text.size() <= shown_text_limit) {
        object[name] = text;
        return;
    }
    object[name] = text_prefix(text);
    object[name + "_length"] = text.size();
}

void json_report::call(const delivery& d) {
    json c = {{"call", d.what}};
    const notification& n = d.data;
    if (d.call == delivery::factory) {
        c["to"] = "factory";
        c["panels"] = n.text;
    } else if (d.call == delivery::destructor) {
        c["to"] = "destructor";
    } else {
        c["to"] = "callback";
        c["kind"] = n.kind;
        // The kind decides which fields of the notification are reported. A null text becomes JSON
        // null, distinct from an empty string; in the default case a word, when there is one,
        // takes the place of the text.
        switch (n.kind) {
        case 1:
            c["device"] = n.device;
            c["index"] = n.index;
            bounded(c, "value", n.text);
            break;
        case 2:
            c["control"] = n.control;
            if (d.null_text()) c["message"] = nullptr;
            else bounded(c, "message", n.text);
            break;
        default:
            if (d.has_word()) c["word"] = n.word;
            else if (d.null_text()) c["text"] = nullptr;
            else bounded(c, "text", n.text);
            break;
        }
    }
    pending_list("calls").push_back(c);
}

void json_report::command(const ev::command_sent& e) {
    json& c = current_call();
    if (!c.contains("commands")) c["commands"] = json::array();
    json one = json::object();
    bounded(one, "text", e.text);
    // No reply gives null, while an empty reply gives "".
    if (e.reply) bounded(one, "reply", *e.reply);
    else one["reply"] = nullptr;
    if (!e.note.empty()) one["note"] = e.note;
    c["commands"].push_back(one);
}

void json_report::expectation(const ev::expectation& x) {
    // The step before it is written first, so the lines keep the order in which things happened.
    // Anything reported after this and before the next step opens a new object in pending_list.
    close_step();
    json object = {{"type", "expectation"}, {"scenario", file_}, {position_, x.line}, {"step", x.source}, {"held", x.held}};
    if (!x.held) {
        object["where"] = x.where;
        object["detail"] = x.detail;
    }
    write(object);
}

void json_report::show_panels(const panel_model& panels, const std::string& only) {
    // Fetched before the filter, so a show line whose panel is not found still reports an empty
    // "panels". Several shows within one step add to the same list.
    json& list = pending_list("panels");
    for (const panel& p : panels.panels()) {
        if (!only.empty() && p.id != only) continue;
        json controls = json::array();
        for (const control& c : p.controls) {
            json properties = json::object();
            for (const auto& property : c.properties) properties[property.first] = property.second;
            controls.push_back(json{{"id", c.id}, {"enabled", c.enabled}, {"properties", properties}});
        }
        json shown = {{"id", p.id}, {"file", p.file}, {"title", p.title}, {"controls", controls}};
        if (!p.looks.empty()) {
            json looks = json::array();
            for (const state_look& l : p.looks) looks.push_back(json{{"state", l.state}, {"colour", l.colour}, {"label", l.label}});
            shown["looks"] = looks;
        }
        list.push_back(shown);
    }
}

void json_report::show_devices(const device_model& devices) {
    pending_list("devices").push_back(device_json(devices, unset_second::omitted));
}

void json_report::end(const session_summary& summary) {
    // The last step has no following step to close it, and must be written before the verdict.
    close_step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    json object = {{"type", "verdict"},
                   {"scenario", summary.file},
                   {"verdict", verdict_name(summary.outcome)},
                   {"expectations", summary.expectations},
                   {"failed_expectations", summary.failed_expectations},
                   {"faults", summary.faults},
                   {"problems", summary.problems}};
    if (summary.problems_not_kept) object["problems_not_kept"] = summary.problems_not_kept;
    if (summary.faults_not_reported) object["faults_not_reported"] = summary.faults_not_reported;
    // Tests whether a count is present, not whether it is above zero: a run of 0 events still
    // reports it. The fields around it are left out when empty or zero.
    if (summary.events) object["events"] = *summary.events;
    if (!summary.promise.empty()) object["promise"] = summary.promise;
    if (!summary.error.empty()) object["error"] = summary.error;
    if (summary.signal) {
        object["signal"] = summary.signal;
        object["signal_name"] = signal_name(summary.signal);
    }
    if (!summary.last_events.empty()) object["last_events"] = summary.last_events;
    const std::string id = verdict_id(summary);
    if (!id.empty()) object["id"] = id;
    if (!summary.problem_ids.empty()) {
        json ids = json::array();
        for (fault_id p : summary.problem_ids) ids.push_back(id_name(p));
        object["problem_ids"] = ids;
    }
    if (!summary.stack.empty()) object["stack"] = stack_json(summary.stack);
    if (replay_ && !replay_->written().empty()) object["replay"] = replay_->written();
    // The replay file is named above whatever the outcome, but the scenario's text is included
    // only when the run did not pass and there is a text. "reduced" appears only together with
    // that text.
    if (replay_ && summary.outcome != session_summary::passed && !replay_->text().empty()) {
        object["replay_scenario"] = replay_->text();
        if (!replay_->reduced().empty()) object["reduced"] = replay_->reduced();
    }
    object["seconds"] = seconds;
    write(object);
    flush();
}

}  // namespace vorn_host
