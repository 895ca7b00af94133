#include "session/session.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "models/command_parser.h"
#include "models/host_commands.h"
#include "boundary/message_builder.h"
#include "util/text_util.h"
#include "vorn_host_records.h"

namespace vorn_host {

// The host's callback object: the one the component talks to.
class session::endpoint : public vorn_client_callback {
public:
    explicit endpoint(session& owner) : owner_(owner) {}
    void* callback(void* data, int32_t kind) override { return owner_.from_component(data, kind); }

private:
    session& owner_;
};

namespace {

std::string pointer_text(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// A NUL-terminated copy the host owns while it hands it to the component.
struct text_buffer {
    std::vector<char> bytes;
    bool null;
    text_buffer(const std::string& text, bool is_null) : bytes(text.begin(), text.end()), null(is_null) {
        bytes.push_back('\0');
    }
    void* data() { return null ? nullptr : bytes.data(); }
};

}  // namespace

session::session(factory_fn factory, session_config config, event_observer& out, const check_kind* promise)
    : factory_(factory), config_(std::move(config)), out_(out), promise_(promise), endpoint_(new endpoint(*this)) {}

session::~session() {
    if (script_) destroy();
    delete endpoint_;
}

session_summary session::play(const scenario& s) {
    begin(s.file);
    for (const step& one : s.steps) {
        if (!play_step(one)) break;
    }
    return finish();
}

void session::begin(const std::string& file) {
    file_ = file;
    check_ = promise_ ? promise_->make() : nullptr;
    emit(ev::began{file, config_});
    if (promise_) summary_.promise = promise_->name;
}

void session::emit(const event& e) {
    tally_.on(e);
    out_.on(e);
    if (!check_) return;
    for (const std::string& broken : check_->on(e)) fault(broken);
}

std::string session::where(int line) const {
    const std::string at = std::to_string(line < 0 ? line_ : line);
    return config_.numbered_events ? file_ + ", event " + at : file_ + ":" + at;
}

void session::check_ledger_now() {
    for (const reply_entry& open : ledger_.take_outstanding()) {
        fault("reply " + quoted(open.text) + " to " + open.command + " (" + (config_.numbered_events ? "event " : "line ") +
              std::to_string(open.line) + ") was not handed back by the end of its event");
    }
}

void session::reset_models() {
    if (script_) return;
    panels_.clear();
    devices_ = device_model();
    rules_.clear();
    hold_ = false;
}

std::string session::expand(const std::string& text) const { return replace_all(text, "${panels}", config_.panels); }

void session::expand_args(step& s) const {
    auto text = [this](std::optional<std::string>& t) {
        if (t) *t = expand(*t);
    };
    std::visit(overloaded{
                   [](step_args::none&) {},
                   [&](step_args::instance& a) { a.name = expand(a.name); },
                   [&](step_args::slot& a) { text(a.value); },
                   [&](step_args::reply& a) {
                       a.pattern = expand(a.pattern);
                       text(a.text);
                   },
                   [&](step_args::text& a) { text(a.value); },
                   [&](step_args::press& a) {
                       a.control = expand(a.control);
                       text(a.message);
                   },
                   [](step_args::number&) {},
                   [&](step_args::raw& a) { a.text = expand(a.text); },
                   [&](step_args::panel& a) { a.id = expand(a.id); },
                   // The control's id and its checks are taken as written.
                   [&](step_args::control& a) { a.panel = expand(a.panel); },
               },
               s.args);
}

void session::fault(const std::string& message, int line) {
    emit(ev::fault{where(line), message});
}

void session::drain_diagnostics() {
    std::string text = capture_.drain();
    if (text.empty()) return;
    diag_ += text;
    emit(ev::diagnostics{text});
}

// --- calls into the component ---------------------------------------------

delivery session::notification(int32_t kind, const std::string& what) {
    delivery d;
    d.kind = kind;
    d.what = what;
    return d;
}

void* session::call(int32_t kind, void* data, const delivery& what) {
    emit(ev::called{what});
    in_component_ = true;
    capture_.begin();
    void* result = script_->callback(data, kind);
    drain_diagnostics();
    capture_.end();
    in_component_ = false;
    return result;
}

// Kind 3 gives a buffer (or null) that the host copies and hands back; every
// other kind must give null.
void session::handle_result(int32_t kind, void* data, void* result) {
    if (kind != 3) {
        if (result) {
            fault("returned " + pointer_text(result) + " for kind " + std::to_string(kind) +
                  "; only kind 3 may return a buffer");
        }
        emit(ev::returned{result ? "returned a pointer" : "returned null"});
        result_ = std::optional<std::string>();
        return;
    }
    if (!result) {
        emit(ev::returned{"returned null"});
        result_ = std::optional<std::string>();
        return;
    }
    if (result == data || ledger_.owns(result)) {
        fault("returned for kind 3 a buffer the host owns (" +
              std::string(result == data ? "the command text itself" : "a reply the host handed out") +
              "); the host does not hand it back");
        result_ = std::optional<std::string>(static_cast<const char*>(result));
        return;
    }
    std::string copy(static_cast<const char*>(result));
    emit(ev::returned{"returned " + quoted(copy)});
    result_ = std::optional<std::string>(copy);
    delivery back = notification(5, "kind 5: hands back the buffer " + quoted(copy));
    back.text = copy;
    void* again = call(5, result, back);
    if (again) fault("returned " + pointer_text(again) + " for kind 5; a release returns null");
}

void session::create() {
    delivery d;
    d.call = delivery::factory;
    d.what = "factory " + std::string(factory_name) + "(host, " + quoted(config_.panels) + ")";
    d.text = config_.panels;
    emit(ev::called{d});
    in_component_ = true;
    capture_.begin();
    vorn_client_callback* made = factory_(endpoint_, config_.panels.c_str());
    drain_diagnostics();
    capture_.end();
    in_component_ = false;
    if (!made) {
        emit(ev::returned{"returned null"});
        summary_.outcome = session_summary::null_script;
        summary_.error = where() + ": the factory of " + config_.module + " returned null";
        stopped_ = true;
        return;
    }
    script_ = made;
    emit(ev::returned{"returned the script"});
    deliver();
}

void session::destroy() {
    if (!devices_.queue().empty()) {
        emit(ev::note{std::to_string(devices_.queue().size()) + " undelivered device report(s) dropped"});
        devices_.queue().clear();
    }
    delivery d;
    d.call = delivery::destructor;
    d.what = "delete the script";
    emit(ev::called{d});
    deleting_ = true;
    as_seen_ = false;
    in_component_ = true;
    capture_.begin();
    delete script_;
    drain_diagnostics();
    capture_.end();
    in_component_ = false;
    deleting_ = false;
    script_ = nullptr;
    if (!as_seen_) fault("the script was deleted without sending AS");
    as_seen_ = false;
    for (const reply_entry& open : ledger_.take_outstanding()) {
        fault("reply " + quoted(open.text) + " to " + open.command + " (" + (config_.numbered_events ? "event " : "line ") +
              std::to_string(open.line) + ") was never handed back");
    }
    ledger_.clear();
    emit(ev::returned{"deleted"});
}

void session::deliver() {
    size_t delivered = 0;
    while (!hold_ && script_ && !stopped_ && !devices_.queue().empty()) {
        if (delivered++ == config_.report_limit) {
            fault("more than " + std::to_string(config_.report_limit) +
                  " device reports for one event: the component and the device keep answering each other");
            devices_.queue().clear();
            return;
        }
        info_report r = devices_.queue().front();
        devices_.queue().pop_front();
        deliver_info(r.device, r.index, r.value, r.cause);
    }
}

void session::deliver_info(int32_t device, int32_t index, const std::string& value, const std::string& why) {
    // The value is stored inline: room for the whole text and its NUL.
    size_t size = offsetof(vorn_info_record, value) + value.size() + 1;
    if (size < sizeof(vorn_info_record)) size = sizeof(vorn_info_record);
    void* block = std::calloc(1, size);
    if (!block) {
        emit(ev::warning{"no memory for an info record"});
        return;
    }
    auto* record = static_cast<vorn_info_record*>(block);
    record->device = device;
    record->index = index;
    std::memcpy(record->value, value.c_str(), value.size() + 1);
    delivery d = notification(1, "kind 1 info " + std::to_string(device) + "." + std::to_string(index) + " = " +
                                     quoted(value) + (why.empty() ? "" : " (" + why + ")"));
    d.device = device;
    d.index = index;
    d.text = value;
    void* result = call(1, record, d);
    handle_result(1, record, result);
    std::free(block);
}

void session::press(const step_args::press& a) {
    text_buffer id(a.control, false);
    std::string message = a.given ? a.message.value_or("") : "";
    bool null = a.given && !a.message;
    std::string where_shown;
    for (const panel& p : panels_.panels()) {
        if (const control* c = p.find(a.control)) {
            where_shown = "control " + quoted(a.control) + " on panel " + quoted(p.id) +
                          (c->enabled ? "" : " (disabled)");
            const std::string* own = c->property("message");
            if (!a.given && own) message = *own;
            break;
        }
    }
    if (where_shown.empty()) emit(ev::note{"no shown panel has a control " + quoted(a.control)});
    host_message parsed(null ? nullptr : message.c_str());
    vorn_button_record record;
    std::memset(&record, 0, sizeof record);
    record.id = static_cast<const char*>(id.data());
    record.message = null ? nullptr : parsed.get();
    std::string what = "kind 2 press " + quoted(a.control) + ", message " + (null ? "null" : quoted(message));
    if (!where_shown.empty()) what += "; " + where_shown;
    delivery d = notification(2, what);
    d.control = a.control;
    d.text = message;
    d.null_text = null;
    void* result = call(2, &record, d);
    handle_result(2, &record, result);
}

// --- the component calls the host ---------------------------------------

void* session::from_component(void* data, int32_t kind) {
    if (!in_component_) {
        fault("the component called the host (kind " + std::to_string(kind) + ") outside a call from the host");
        return nullptr;
    }
    drain_diagnostics();
    if (as_seen_) {
        std::string what = "kind " + std::to_string(kind);
        if (kind == 0 && data) what += ", " + quoted(static_cast<const char*>(data));
        fault("the component called the host (" + what + ") after sending AS");
        return nullptr;
    }
    if (kind == 0) return command(static_cast<const char*>(data));
    if (kind == 5) {
        release(data);
        return nullptr;
    }
    fault("the component called the host with kind " + std::to_string(kind) +
          "; a component sends only kind 0 (commands) and kind 5 (hand-backs)");
    return nullptr;
}

void* session::command(const char* raw) {
    if (!raw) {
        fault("sent a null command text");
        return nullptr;
    }
    std::string text(raw);
    sent_.push_back(text);
    command_parse parsed = parse_host_command(text);
    if (!parsed.ok) {
        emit(ev::command_sent{text, std::nullopt, ""});
        fault("malformed command " + quoted(text) + ": " + parsed.error);
        return nullptr;
    }
    const host_command& cmd = parsed.command;
    if (cmd.name == "AS") {
        emit(ev::command_sent{text, std::nullopt, deleting_ ? "the script ends" : ""});
        if (deleting_) as_seen_ = true;
        else fault("sent AS while the script is not being deleted");
        return nullptr;
    }
    command_outcome done = carry_out(cmd, panels_, devices_);
    std::string note = done.note;
    if (!done.fatal.empty() && !stopped_) {
        stopped_ = true;
        summary_.outcome = session_summary::bad_input;
        summary_.error = done.fatal + " (shown by " + where() + ")";
        note = "malformed panel file: " + done.fatal;
    }
    for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
        if (!glob_match(rule->pattern, text)) continue;
        done.reply = rule->null ? std::optional<std::string>() : std::optional<std::string>(rule->text);
        note = std::string("scripted reply (") + (config_.numbered_events ? "event " : "line ") + std::to_string(rule->line) + ")";
        if (rule->once) rules_.erase(std::next(rule).base());
        break;
    }
    char* reply = nullptr;
    if (done.reply) {
        reply = ledger_.hand_out(*done.reply, text, done.must_return, line_);
        if (!reply) emit(ev::warning{"no memory for a reply: null sent instead"});
    }
    emit(ev::command_sent{text, reply ? std::optional<std::string>(reply) : std::nullopt, note});
    if (!done.warning.empty()) emit(ev::warning{done.warning});
    return reply;
}

void session::release(void* pointer) {
    if (!pointer) {
        emit(ev::released{"hands back null (nothing to release)"});
        return;
    }
    release_result back = ledger_.take_back(pointer);
    const reply_entry& e = back.entry;
    const std::string reply = "reply " + quoted(e.text) + " to " + e.command + " (" +
                              (config_.numbered_events ? "event " : "line ") + std::to_string(e.line) + ")";
    switch (back.verdict) {
    case release_verdict::ok: emit(ev::released{"hands back " + quoted(e.text) + " (reply to " + e.command + ")"}); break;
    case release_verdict::twice: fault("handed back " + reply + " a second time"); break;
    case release_verdict::not_returnable:
        fault("handed back " + reply + "; a reply to " + e.command.substr(0, 2) + " is never handed back");
        break;
    case release_verdict::foreign:
        fault("handed back " + pointer_text(pointer) + ", a pointer the host never gave out");
        break;
    }
}

// --- steps ------------------------------------------------------------------

bool session::play_step(const step& given) {
    if (stopped_) return false;
    // ${panels} in any text stands for the panel directory.
    step s = given;
    expand_args(s);
    line_ = s.line;
    if (is_event(s.kind)) {
        sent_.clear();
        diag_.clear();
        result_.reset();
    }
    if (s.kind < step_kind::expect_command || s.kind > step_kind::expect_no_diag) emit(ev::step_began{s.kind, s.line, s.source});

    switch (s.kind) {
    case step_kind::instance: {
        const auto& a = s.get<step_args::instance>();
        devices_.set_instance(a.name, instance_entry{a.device, a.second});
        break;
    }
    case step_kind::slot: {
        const auto& a = s.get<step_args::slot>();
        devices_.set_slot(a.device, a.index, a.value.value_or(""));
        break;
    }
    case step_kind::reply_rule: {
        const auto& a = s.get<step_args::reply>();
        rules_.push_back(reply_rule{a.pattern, a.text.value_or(""), !a.text, a.once, s.line});
        break;
    }
    case step_kind::reply_clear: rules_.clear(); break;
    case step_kind::hold: hold_ = true; break;
    case step_kind::create: create(); break;
    case step_kind::destroy: destroy(); break;
    case step_kind::script: {
        const std::optional<std::string>& given_text = s.get<step_args::text>().value;
        text_buffer text(given_text.value_or(""), !given_text);
        delivery d = notification(3, "kind 3 script " + (given_text ? quoted(*given_text) : std::string("null")));
        d.text = given_text.value_or("");
        d.null_text = !given_text;
        void* result = call(3, text.data(), d);
        handle_result(3, text.data(), result);
        deliver();
        break;
    }
    case step_kind::press:
        press(s.get<step_args::press>());
        deliver();
        break;
    case step_kind::change: {
        const auto& a = s.get<step_args::slot>();
        if (!devices_.write(a.device, a.index, a.value.value_or(""), "change")) {
            emit(ev::note{"slot " + std::to_string(a.device) + "." + std::to_string(a.index) +
                      " changed; no script registered for it: nothing reported"});
        }
        deliver();
        break;
    }
    case step_kind::info: {
        const auto& a = s.get<step_args::slot>();
        deliver_info(a.device, a.index, a.value.value_or(""), "");
        deliver();
        break;
    }
    case step_kind::number: {
        const int32_t n = s.get<step_args::number>().value;
        void* word = reinterpret_cast<void*>(static_cast<intptr_t>(n));
        delivery d = notification(4, "kind 4 number " + std::to_string(n));
        d.has_word = true;
        d.word = n;
        handle_result(4, word, call(4, word, d));
        deliver();
        break;
    }
    case step_kind::data:
    case step_kind::extra: {
        int32_t kind = s.kind == step_kind::data ? 6 : 7;
        const std::optional<std::string>& given_text = s.get<step_args::text>().value;
        text_buffer text(given_text.value_or(""), !given_text);
        std::string what = "kind " + std::to_string(kind) + (kind == 6 ? " data " : " extra ") +
                           (given_text ? "-> " + quoted(*given_text) : std::string("null"));
        delivery d = notification(kind, what);
        d.text = given_text.value_or("");
        d.null_text = !given_text;
        handle_result(kind, text.data(), call(kind, text.data(), d));
        deliver();
        break;
    }
    case step_kind::raw: {
        const auto& a = s.get<step_args::raw>();
        text_buffer text(a.text, a.data != raw_data::text);
        void* data = a.data == raw_data::word ? reinterpret_cast<void*>(static_cast<intptr_t>(a.word)) : text.data();
        std::string what = "kind " + std::to_string(a.kind) +
                           (a.data == raw_data::null   ? " null"
                            : a.data == raw_data::word ? " word " + std::to_string(a.word)
                                                       : " -> " + quoted(a.text));
        delivery d = notification(a.kind, what);
        d.text = a.text;
        d.null_text = a.data != raw_data::text;
        d.has_word = a.data == raw_data::word;
        d.word = a.word;
        handle_result(a.kind, data, call(a.kind, data, d));
        deliver();
        break;
    }
    case step_kind::deliver:
        hold_ = false;
        if (devices_.queue().empty()) emit(ev::note{"no device report waits"});
        deliver();
        break;
    case step_kind::show_panels: emit(ev::panels_shown{panels_, s.get<step_args::panel>().id}); break;
    case step_kind::show_devices: emit(ev::devices_shown{devices_}); break;
    default: expect(s); break;
    }
    return !stopped_;
}

session_summary session::finish() {
    if (script_ && summary_.outcome != session_summary::null_script) {
        step end;
        end.kind = step_kind::destroy;
        end.line = line_;
        end.source = "delete (stopped)";
        emit(ev::step_began{end.kind, end.line, end.source});
        destroy();
    }
    if (summary_.outcome == session_summary::passed && (summary_.faults || summary_.failed_expectations)) {
        summary_.outcome = session_summary::failed;
    }
    emit(ev::ended{summary_});
    return summary_;
}

// --- expectations -----------------------------------------------------------

void session::check(const step& s, bool held, const std::string& detail) {
    emit(ev::expectation{s.kind, s.line, s.source, held, where(s.line), detail});
}

void session::expect(const step& s) {
    switch (s.kind) {
    case step_kind::expect_command: {
        const std::string wanted = s.get<step_args::text>().value.value_or("");
        if (sent_.empty()) {
            check(s, false, "expected " + wanted + ", but no further command was sent");
            return;
        }
        std::string next = sent_.front();
        sent_.pop_front();
        check(s, next == wanted, next == wanted ? "" : "expected " + wanted + ", but the next command was " + next);
        return;
    }
    case step_kind::expect_none: {
        if (sent_.empty()) {
            check(s, true, "");
            return;
        }
        std::string more = sent_.size() > 1 ? " and " + std::to_string(sent_.size() - 1) + " more" : "";
        check(s, false, "expected no further command, but the component sent " + sent_.front() + more);
        sent_.clear();
        return;
    }
    case step_kind::expect_result: {
        if (!result_) {
            check(s, false, "the last event made no call that returns a result");
            return;
        }
        const std::optional<std::string>& got = *result_;
        const std::optional<std::string>& want = s.get<step_args::text>().value;
        bool held = want ? (got && *got == *want) : !got;
        std::string wanted = want ? quoted(*want) : "null";
        check(s, held, held ? "" : "expected the result " + wanted + ", but it was " + (got ? quoted(*got) : "null"));
        return;
    }
    case step_kind::expect_diag: {
        const std::string wanted = s.get<step_args::text>().value.value_or("");
        if (diag_.compare(0, wanted.size(), wanted) == 0) {
            diag_.erase(0, wanted.size());
            check(s, true, "");
        } else {
            check(s, false, "expected the diagnostics " + quoted(wanted) + ", but " +
                                (diag_.empty() ? "nothing further was written" : "the component wrote " + quoted(diag_)));
        }
        return;
    }
    case step_kind::expect_no_diag:
        check(s, diag_.empty(), diag_.empty() ? "" : "expected no diagnostics, but the component wrote " + quoted(diag_));
        return;
    case step_kind::expect_slot: {
        const auto& a = s.get<step_args::slot>();
        const std::string* value = devices_.slot(a.device, a.index);
        std::string name = "slot " + std::to_string(a.device) + "." + std::to_string(a.index);
        bool held = a.value ? (value && *value == *a.value) : !value;
        check(s, held,
              held ? ""
                   : "expected " + name + " to hold " + (a.value ? quoted(*a.value) : "no value") + ", but it " +
                         (value ? "holds " + quoted(*value) : "holds no value"));
        return;
    }
    case step_kind::expect_panel: {
        const auto& a = s.get<step_args::panel>();
        bool shown = panels_.find(a.id) != nullptr;
        check(s, shown == a.shown,
              shown == a.shown ? "" : "expected panel " + quoted(a.id) + (a.shown ? " to be shown" : " to be absent"));
        return;
    }
    case step_kind::expect_control: {
        const auto& a = s.get<step_args::control>();
        const panel* p = panels_.find(a.panel);
        const control* c = p ? p->find(a.id) : nullptr;
        if (!c) {
            check(s, false, p ? "panel " + quoted(a.panel) + " has no control " + quoted(a.id)
                              : "panel " + quoted(a.panel) + " is not shown");
            return;
        }
        std::string detail;
        for (const control_check& k : a.checks) {
            std::string problem;
            if (k.kind == control_check::enabled && !c->enabled) problem = "is disabled";
            if (k.kind == control_check::disabled && c->enabled) problem = "is enabled";
            if (k.kind == control_check::property) {
                const std::string* value = c->property(k.name);
                if (!value) problem = "has no property " + k.name;
                else if (*value != k.value) problem = "has " + k.name + "=" + *value + ", not " + k.name + "=" + k.value;
            }
            if (!problem.empty()) detail += (detail.empty() ? "" : "; ") + problem;
        }
        check(s, detail.empty(), detail.empty() ? "" : "control " + quoted(a.id) + " on panel " + quoted(a.panel) + " " + detail);
        return;
    }
    default: return;
    }
}

}  // namespace vorn_host
