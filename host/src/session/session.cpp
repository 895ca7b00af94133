/*
 * Plays a scenario's steps against one component through an endpoint and reports what happens as
 * events to the tally, the recent steps, the observer and an optional check. The order is begin(),
 * play_step() for each step, then finish(); play() does all three. A step that reaches the
 * component goes out as a delivery, and during that call answer_host_call() serves the component's
 * commands from the panel and device models and records replies in the ledger. Device reports
 * queued meanwhile are sent by deliver() after the step's own call. Expectations then read what
 * the last event left in sent_, result_ and diag_, while stopped_ ends the steps and lost_ marks a
 * dead endpoint.
 */
#include "session/session.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "models/command_parser.h"
#include "models/command_effects.h"
#include "util/kept_text.h"
#include "util/text_util.h"
#include "vorn_protocol.h"

namespace vorn_host {


namespace {

// A pointer of the component's, as messages show it.
std::string pointer_text(uint64_t identity) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", reinterpret_cast<void*>(static_cast<uintptr_t>(identity)));
    return text;
}

}  // namespace

session::session(endpoint& to, session_config config, event_observer& out, const check_kind* promise)
    : endpoint_(to), config_(std::move(config)), out_(out), promise_(promise) {
    endpoint_.attach(*this);
}

// Covers a caller that gave up between steps without finish(), as the scenario shrinker does at
// its deadline. destroy() still calls the endpoint and emits events, so the endpoint and the
// observer must outlive the session.
session::~session() {
    if (alive_) destroy();
}

session_summary session::play(const scenario& s) {
    begin(s.file);
    for (const step& one : s.steps) {
        // Leaving the loop early still leads to finish(), which deletes a live script, closes the
        // endpoint and settles the verdict.
        if (!play_step(one)) break;
    }
    return finish();
}

void session::begin(const std::string& file) {
    file_ = file;
    // Made before the first event is emitted, so that the check sees the run from ev::began on.
    check_ = promise_ ? promise_->make() : nullptr;
    emit(ev::began{file, config_});
    if (promise_) summary_.promise = promise_->name;
    // An endpoint that could not start (no child, no module) ends the
    // scenario before its first step.
    if (endpoint_.failure().failed) lost();
}

// The observer gets the event before the check judges it, so a broken promise appears after the
// event that broke it. fault() calls emit() again, which means the check is re-entered with its
// own fault event and has to cope with that.
void session::emit(const event& e) {
    tally_.on(e);
    recent_.on(e);
    out_.on(e);
    if (!check_) return;
    for (const broken_promise& broken : check_->on(e)) fault(broken.id, broken.message);
}

std::string session::where(int line) const {
    const std::string at = std::to_string(line < 0 ? line_ : line);
    return config_.numbered_events ? file_ + ", event " + at : file_ + ":" + at;
}

// The fault is placed at the current line, while its message names open.line, the line that was
// current when the reply was handed out.
void session::check_ledger_now() {
    for (const reply_entry& open : ledger_.take_outstanding()) {
        fault(fault_id::reply_held_past_event,
              "reply " + quoted_prefix(open.text) + " to " + open.command + " (" + (config_.numbered_events ? "event " : "line ") +
                  std::to_string(open.line) + ") was not handed back by the end of its event");
    }
}

// Does nothing while a script is alive, since the models hold the state it is working with.
// create() by itself clears only the registrations, so slots, panels, reply rules and a hold carry
// over to the next script unless this is called between the two.
void session::reset_models() {
    if (alive_) return;
    panels_.clear();
    devices_ = device_model();
    rules_.clear();
    hold_ = false;
}

std::string session::expand(const std::string& text) const { return replace_all(text, "${panels}", config_.panels); }

// Changes the arguments but not s.source, so events still show the line as written. An absent
// optional stays absent: a null text and an empty one are different things to the component.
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

void session::fault(fault_id id, const std::string& message, int line) {
    if (!tally_.admit_fault()) {
        // The first fault turned away brings one warning and later ones bring nothing, so a
        // component that faults at every call cannot flood the transcript. The test for 1 relies
        // on admit_fault() having already counted this fault.
        if (summary_.faults_not_reported == 1) {
            emit(ev::warning{"more than " + std::to_string(tally::reported_faults) +
                             " faults in this scenario: the rest are counted, not reported one by one"});
        }
        return;
    }
    emit(ev::fault{where(line), message, id});
}

void session::show_diagnostics(const std::string& text) {
    if (text.empty()) return;
    // Gathered over all calls of the current event, reports included; play_step() empties it at
    // the next event, and expect_diag removes what it matched from the front.
    diag_ += text;
    emit(ev::diagnostics{text});
}

session_summary::outcome_kind outcome_of(const endpoint_failure& failure) {
    // Asked first, so that an endpoint that never came up is not called crashed or timed out.
    if (failure.not_started) return session_summary::not_started;
    return failure.timed_out ? session_summary::timed_out : session_summary::crashed;
}

void session::show_output() {
    const captured_output written = endpoint_.take_output();
    for (ev::output::stream_kind s : {ev::output::out, ev::output::err}) {
        // A stream with no text but something cut is still reported. Standard output comes before
        // standard error, so the order in which the component wrote between the two is not kept.
        if (!written.text[s].empty() || written.cut[s] != 0) emit(ev::output{s, written.text[s], written.cut[s]});
    }
}

void session::lost() {
    // Several paths can find the same loss, such as a failed call and then finish(); the first one
    // fills the summary and the later ones change nothing.
    if (lost_) return;
    // What it wrote up to its end is shown under the call it ended in.
    show_output();
    const endpoint_failure& why = endpoint_.failure();
    lost_ = true;
    stopped_ = true;
    // The script went with the endpoint. Clearing this keeps finish() and the destructor from
    // trying to delete it through a dead endpoint, and stops the loop in deliver().
    alive_ = false;
    deleting_ = false;
    summary_.outcome = outcome_of(why);
    summary_.error = why.error;
    summary_.signal = why.signal;
    summary_.protocol_broken = why.protocol_broken;
    summary_.stack = why.stack;
    summary_.last_events = recent_.steps();
}

// Closes the run's events by itself, with ev::ended. finish() emits that event too, even after a
// loss, so a caller that uses this one must not call finish() as well.
void session::endpoint_lost(const std::string& diagnostics) {
    show_diagnostics(diagnostics);
    lost();
    emit(ev::ended{summary_});
}

// --- calls into the component ---------------------------------------------

delivery session::described(int32_t kind, notification::form_kind form, const std::string& what) {
    delivery d;
    d.data.kind = kind;
    d.data.form = form;
    d.what = what;
    return d;
}

// Emits ev::called before the call because the component may send commands while it runs, and
// their events belong under it. Afterwards diagnostics and output are shown before the result.
// When the endpoint fails there is no ev::returned; callers may go on to deliver(), which sends
// nothing once stopped_ is set.
void session::notify(const delivery& call) {
    emit(ev::called{call});
    call_result result;
    if (!endpoint_.notify(call.data, call.what, result)) {
        lost();
        return;
    }
    show_diagnostics(result.diagnostics);
    show_output();
    handle_result(call.data.kind, call.data.text, result);
}

// Kind 3 gives a buffer (or null) that the host copies and hands back; every
// other kind must give null.
void session::handle_result(int32_t kind, const std::string& data_text, const call_result& result) {
    if (kind != vorn_kind_script) {
        if (result.form != call_result::form_kind::null) {
            fault(fault_id::pointer_returned, "returned " + pointer_text(result.identity) + " for kind " + std::to_string(kind) +
                  "; only kind 3 may return a buffer");
        }
        emit(ev::returned{result.form != call_result::form_kind::null ? ev::returned::pointer : ev::returned::null, ""});
        // The outer optional tells that a call returned, the inner one what it returned. An outer
        // value holding an empty inner one is a returned null, which expect_result must tell from
        // no call at all. The type is spelled out because assigning std::nullopt would empty the
        // outer one.
        result_ = std::optional<std::string>();
        return;
    }
    switch (result.form) {
    case call_result::form_kind::null:
    case call_result::form_kind::pointer:
        emit(ev::returned{ev::returned::null, ""});
        result_ = std::optional<std::string>();
        return;
    case call_result::form_kind::host_data:
    case call_result::form_kind::host_reply: {
        const bool own = result.form == call_result::form_kind::host_data;
        const reply_entry* reply = own ? nullptr : ledger_.find(result.token);
        fault(fault_id::host_buffer_returned, "returned for kind 3 a buffer the host owns (" +
              std::string(own ? "the command text itself" : "a reply the host handed out") +
              "); the host does not hand it back");
        // Recorded although it is a fault, so that an expect_result can still compare the text:
        // the command text just sent, the reply as the ledger holds it, or an empty text when the
        // token is not found.
        result_ = std::optional<std::string>(own ? data_text : reply ? reply->text : std::string());
        return;
    }
    case call_result::form_kind::buffer: break;
    }
    const std::string& copy = result.text;
    emit(ev::returned{ev::returned::buffer, copy});
    if (result.truncated) {
        // result_ then holds just the bytes that were read, so an expected text longer than the
        // limit cannot match.
        emit(ev::warning{"the returned text is longer than " + std::to_string(boundary_text_limit) + " bytes; only those were read"});
    }
    result_ = std::optional<std::string>(copy);
    // The hand-back is a second call into the component with its own ev::called. result_ is set
    // before it, so the text is kept even if the component dies while releasing the buffer.
    delivery back = described(vorn_kind_release, notification::form_kind::text, "kind 5: hands back the buffer " + quoted_prefix(copy));
    back.data.text = copy;
    emit(ev::called{back});
    call_result again;
    if (!endpoint_.hand_back(result.buffer, back.what, again)) {
        lost();
        return;
    }
    show_diagnostics(again.diagnostics);
    show_output();
    if (again.form != call_result::form_kind::null) fault(fault_id::release_not_null, "returned " + pointer_text(again.identity) + " for kind 5; a release returns null");
}

// A missing script has two causes with different verdicts. When the endpoint fails, lost() takes
// the outcome from the failure; when the factory returns null, the endpoint still works, so the
// outcome is null_script and finish() can close it normally. Both set stopped_ and leave alive_
// false.
void session::create() {
    delivery d;
    d.call = delivery::factory;
    d.what = "factory " VORN_FACTORY_NAME "(host, " + quoted_prefix(config_.panels) + ")";
    d.data.form = notification::form_kind::text;
    d.data.text = config_.panels;
    emit(ev::called{d});
    // The registrations were the last script's: a new one starts with none.
    devices_.clear_registrations();
    bool made = false;
    std::string diagnostics;
    if (!endpoint_.create(config_.panels, d.what, made, diagnostics)) {
        lost();
        return;
    }
    show_diagnostics(diagnostics);
    show_output();
    if (!made) {
        emit(ev::returned{ev::returned::null, ""});
        summary_.outcome = session_summary::null_script;
        summary_.error = where() + ": the factory of " + config_.module + " returned null";
        stopped_ = true;
        return;
    }
    // Must come before deliver(), whose loop sends nothing while no script is alive. Reports
    // queued while the factory ran therefore wait until the script exists.
    alive_ = true;
    emit(ev::returned{ev::returned::script, ""});
    deliver();
}

void session::destroy() {
    // Reports can still wait here after a hold. They were meant for the script that is going away,
    // so they are dropped with a note and do not reach the next one.
    if (!devices_.queue().empty()) {
        emit(ev::note{ev::note_code::reports_dropped,
                      std::to_string(devices_.queue().size()) + " undelivered device report(s) dropped"});
        devices_.queue().clear();
    }
    delivery d;
    d.call = delivery::destructor;
    d.what = "delete the script";
    emit(ev::called{d});
    // Set before the call because AS arrives while the endpoint deletes the script: command()
    // accepts it only with deleting_ on, and records it in as_seen_, which has to start out false.
    deleting_ = true;
    as_seen_ = false;
    std::string diagnostics;
    if (!endpoint_.destroy(d.what, diagnostics)) {
        lost();
        return;
    }
    show_diagnostics(diagnostics);
    show_output();
    deleting_ = false;
    alive_ = false;
    if (!as_seen_) fault(fault_id::deleted_without_as, "the script was deleted without sending AS");
    // Left on, it would make answer_host_call() refuse every command of the next script as sent
    // after AS.
    as_seen_ = false;
    for (const reply_entry& open : ledger_.take_outstanding()) {
        fault(fault_id::reply_not_handed_back,
              "reply " + quoted_prefix(open.text) + " to " + open.command + " (" + (config_.numbered_events ? "event " : "line ") +
                  std::to_string(open.line) + ") was never handed back");
    }
    // The open replies have been reported just above, so the ledger and the endpoint both start
    // afresh. A later script cannot be held to account for the replies of this one.
    ledger_.clear();
    endpoint_.forget_replies();
    emit(ev::returned{ev::returned::deleted, ""});
}

// Sends waiting reports until the queue is empty. A report may make the component change a slot
// and so queue another, which is why the conditions are tested again each time: a call may also
// lose the endpoint or stop the run.
void session::deliver() {
    size_t delivered = 0;
    while (!hold_ && alive_ && !stopped_ && !devices_.queue().empty()) {
        // With a report_limit of 3, the counter reads 0, 1 and 2 for the reports that are sent; if
        // a fourth waits it reads 3, the fault is raised and the queue is emptied. Exactly 3 sent
        // is no fault.
        if (delivered++ == config_.report_limit) {
            fault(fault_id::report_storm, "more than " + std::to_string(config_.report_limit) +
                  " device reports for one event: the component and the device keep answering each other");
            devices_.queue().clear();
            return;
        }
        // Copied and removed before the call, because the component may add to the queue while it
        // handles this report.
        info_report r = devices_.queue().front();
        devices_.queue().pop_front();
        deliver_info(r.device, r.index, r.value, r.cause);
    }
}

void session::deliver_info(int32_t device, int32_t index, const std::string& value, const std::string& why) {
    delivery d = described(vorn_kind_info, notification::form_kind::info,
                           "kind 1 info " + std::to_string(device) + "." + std::to_string(index) + " = " + quoted_prefix(value) +
                               (why.empty() ? "" : " (" + why + ")"));
    d.data.device = device;
    d.data.index = index;
    d.data.text = value;
    notify(d);
}

// The message is the step's own when given, null when given without a text, and otherwise the
// control's "message" property or an empty text. The first panel that has the control decides. A
// control that is disabled or not shown is pressed all the same: the first is mentioned in the
// description, the second gives a note.
void session::press(const step_args::press& a) {
    std::string message = a.given ? a.message.value_or("") : "";
    bool null = a.given && !a.message;
    std::string where_shown;
    for (const panel& p : panels_.panels()) {
        if (const control* c = p.find(a.control)) {
            where_shown = "control " + quoted_prefix(a.control) + " on panel " + quoted_prefix(p.id) +
                          (c->enabled ? "" : " (disabled)");
            const std::string* own = c->property("message");
            if (!a.given && own) message = *own;
            break;
        }
    }
    if (where_shown.empty()) emit(ev::note{ev::note_code::no_such_control, "no shown panel has a control " + quoted_prefix(a.control)});
    std::string what = "kind 2 press " + quoted_prefix(a.control) + ", message " + (null ? "null" : quoted_prefix(message));
    if (!where_shown.empty()) what += "; " + where_shown;
    delivery d = described(vorn_kind_button, notification::form_kind::button, what);
    d.data.control = a.control;
    d.data.message_null = null;
    d.data.text = null ? std::string() : message;
    notify(d);
}

// --- the component calls the host ---------------------------------------

host_answer session::answer_host_call(const host_call& call) {
    if (call.other_thread) {
        show_output();
        fault(fault_id::call_from_other_thread, "a host call from another thread (kind " + std::to_string(call.kind) +
              ") while the call ran; only the thread the host called may call it back (answered null)");
        return host_answer();
    }
    if (call.outside) {
        show_output();
        fault(fault_id::call_outside_call, "the component called the host (kind " + std::to_string(call.kind) + ") outside a call from the host");
        return host_answer();
    }
    show_diagnostics(call.diagnostics);
    show_output();
    if (as_seen_) {
        std::string what = "kind " + std::to_string(call.kind);
        if (call.kind == vorn_kind_command && call.form == host_call::form_kind::text) what += ", " + quoted_prefix(call.text);
        fault(fault_id::call_after_as, "the component called the host (" + what + ") after sending AS");
        return host_answer();
    }
    if (call.kind == vorn_kind_command) return command(call);
    if (call.kind == vorn_kind_release) {
        release(call);
        return host_answer();
    }
    fault(fault_id::unknown_host_call, "the component called the host with kind " + std::to_string(call.kind) +
          "; a component sends only kind 0 (commands) and kind 5 (hand-backs)");
    return host_answer();
}

host_answer session::command(const host_call& call) {
    host_answer answer;
    if (call.form != host_call::form_kind::text) {
        fault(fault_id::null_command, "sent a null command text");
        return answer;
    }
    const std::string& text = call.text;
    if (call.truncated) {
        fault(fault_id::command_too_long, "sent a command text longer than " + std::to_string(boundary_text_limit) + " bytes");
        return answer;
    }
    // Kept before parsing, so a malformed command can still be matched by expect_command. Null and
    // overlong texts returned above and do not count as sent.
    sent_.push_back(kept_text(text));
    command_parse parsed = parse_host_command(text);
    if (!parsed.ok) {
        emit(ev::command_sent{text, std::nullopt, "", command_code::malformed, parsed.command});
        fault(fault_id::malformed_command, "malformed command " + quoted_prefix(text) + ": " + parsed.error);
        return answer;
    }
    const host_command& cmd = parsed.command;
    // Handled ahead of the models and the reply rules, so a rule whose pattern matches AS gives it
    // no reply.
    if (cmd.code == vorn_command_as) {
        emit(ev::command_sent{text, std::nullopt, deleting_ ? "the script ends" : "",
                              deleting_ ? command_code::script_ends : command_code::stray_end, cmd});
        if (deleting_) as_seen_ = true;
        else fault(fault_id::early_as, "sent AS while the script is not being deleted");
        return answer;
    }
    command_outcome done = carry_out(cmd, panels_, devices_);
    // Its texts hold the component's (a panel file's name, a property).
    done.note = kept_text(done.note).shown();
    done.fatal = kept_text(done.fatal).shown();
    done.warning = kept_text(done.warning).shown();
    std::string note = done.note;
    // The first malformed panel file settles the outcome. The current call is still answered and
    // runs to its end; stopped_ takes effect at the next step or report, and finish() then deletes
    // the script as usual.
    if (!done.fatal.empty() && !stopped_) {
        stopped_ = true;
        summary_.outcome = session_summary::bad_input;
        summary_.error = done.fatal + " (shown by " + where() + ")";
        note = "malformed panel file: " + done.fatal;
    }
    // Searched from the newest rule back, so a later rule overrides an earlier one that matches
    // the same text. The command has already been carried out by now: a rule replaces the reply
    // and the code, but not the effect on the models or whether the reply must be handed back.
    for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
        if (!glob_match(rule->pattern, text)) continue;
        done.reply = rule->null ? std::optional<std::string>() : std::optional<std::string>(rule->text);
        done.code = command_code::scripted_reply;
        note = std::string("scripted reply (") + (config_.numbered_events ? "event " : "line ") + std::to_string(rule->line) + ")";
        // A reverse iterator's base() points one element further on. With three rules and a match
        // on the last, rule.base() is the end, and next(rule).base() is that last rule. The erase
        // invalidates the iterator, so the loop has to stop here.
        if (rule->once) rules_.erase(std::next(rule).base());
        break;
    }
    if (done.reply) {
        answer.has_reply = true;
        answer.text = *done.reply;
        // The token is how release() finds this entry when the component hands the reply back. An
        // empty reply gets one too; a null reply has nothing to hand back and makes no entry.
        answer.token = ledger_.hand_out(*done.reply, kept_text(text).shown(), done.must_return, line_);
    }
    emit(ev::command_sent{text, answer.has_reply ? std::optional<std::string>(answer.text) : std::nullopt, note, done.code,
                          cmd});
    if (!done.warning.empty()) emit(ev::warning{done.warning});
    return answer;
}

void session::release(const host_call& call) {
    if (call.form == host_call::form_kind::null) {
        emit(ev::released{"hands back null (nothing to release)"});
        return;
    }
    release_result back;
    // A pointer that is not one of the host's replies has no token to look up, so back stays as
    // constructed and its default verdict picks the case below.
    if (call.form == host_call::form_kind::reply) back = ledger_.take_back(call.token);
    const reply_entry& e = back.entry;
    const std::string reply = "reply " + quoted_prefix(e.text) + " to " + e.command + " (" +
                              (config_.numbered_events ? "event " : "line ") + std::to_string(e.line) + ")";
    switch (back.verdict) {
    case release_verdict::ok: emit(ev::released{"hands back " + quoted_prefix(e.text) + " (reply to " + e.command + ")"}); break;
    case release_verdict::twice: fault(fault_id::double_hand_back, "handed back " + reply + " a second time"); break;
    case release_verdict::not_returnable:
        fault(fault_id::hand_back_not_returnable, "handed back " + reply + "; a reply to " + e.command.substr(0, 2) + " is never handed back");
        break;
    case release_verdict::foreign:
        fault(fault_id::foreign_hand_back, "handed back " + pointer_text(call.identity) + ", a pointer the host never gave out");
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
    // An event opens a new window for expectations. Setup lines, show lines and expectations leave
    // it as it is, so several expectations in a row can each take their part of what one event
    // produced.
    if (is_event(s.kind)) {
        sent_.clear();
        diag_.clear();
        result_.reset();
    }
    // Expectations are announced by conclude() instead, with their verdict. The test depends on
    // the order of step_kind: the expect kinds must stay together, from expect_command to
    // expect_no_diag.
    if (s.kind < step_kind::expect_command || s.kind > step_kind::expect_no_diag) {
        emit(ev::step_began{s.kind, s.line, s.source});
    }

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
        // The form tells null from empty; the text is an empty string in both cases.
        delivery d = described(vorn_kind_script, given_text ? notification::form_kind::text : notification::form_kind::null,
                               "kind 3 script " + (given_text ? quoted_prefix(*given_text) : std::string("null")));
        d.data.text = given_text.value_or("");
        notify(d);
        deliver();
        break;
    }
    case step_kind::press:
        press(s.get<step_args::press>());
        deliver();
        break;
    case step_kind::change: {
        const auto& a = s.get<step_args::slot>();
        // The slot has changed even when nobody registered for it, hence a note and not a fault.
        // When a report was queued, the deliver() below sends it, unless a hold is on.
        if (!devices_.write(a.device, a.index, a.value.value_or(""), "change")) {
            emit(ev::note{ev::note_code::change_not_reported, "slot " + std::to_string(a.device) + "." + std::to_string(a.index) +
                      " changed; no script registered for it: nothing reported"});
        }
        deliver();
        break;
    }
    case step_kind::info: {
        const auto& a = s.get<step_args::slot>();
        // Goes straight to the component: the slot in the device model is not written, and neither
        // a hold nor a missing registration keeps the report back. Just the reports waiting in the
        // queue obey the hold.
        deliver_info(a.device, a.index, a.value.value_or(""), "");
        deliver();
        break;
    }
    case step_kind::number: {
        const int32_t number = s.get<step_args::number>().value;
        delivery d = described(vorn_kind_number, notification::form_kind::word, "kind 4 number " + std::to_string(number));
        d.data.word = number;
        notify(d);
        deliver();
        break;
    }
    case step_kind::data:
    case step_kind::extra: {
        const int32_t kind = s.kind == step_kind::data ? vorn_kind_data : vorn_kind_extra;
        const std::optional<std::string>& given_text = s.get<step_args::text>().value;
        std::string what = "kind " + std::to_string(kind) + (kind == vorn_kind_data ? " data " : " extra ") +
                           (given_text ? "-> " + quoted_prefix(*given_text) : std::string("null"));
        delivery d = described(kind, given_text ? notification::form_kind::text : notification::form_kind::null, what);
        d.data.text = given_text.value_or("");
        notify(d);
        deliver();
        break;
    }
    case step_kind::raw: {
        const auto& a = s.get<step_args::raw>();
        std::string what = "kind " + std::to_string(a.kind) +
                           (a.data == raw_data::null   ? " null"
                            : a.data == raw_data::word ? " word " + std::to_string(a.word)
                                                       : " -> " + quoted_prefix(a.text));
        delivery d = described(a.kind,
                               a.data == raw_data::null   ? notification::form_kind::null
                               : a.data == raw_data::word ? notification::form_kind::word
                                                          : notification::form_kind::text,
                               what);
        // Both fields are filled whatever the data is; the form says which one counts. The result
        // is judged by the kind as for any other call, so a raw kind 3 may return a buffer.
        d.data.word = a.word;
        d.data.text = a.text;
        notify(d);
        deliver();
        break;
    }
    case step_kind::deliver:
        // The hold stays off after this step, so later events deliver their reports at once until
        // another hold line.
        hold_ = false;
        if (devices_.queue().empty()) emit(ev::note{ev::note_code::nothing_to_deliver, "no device report waits"});
        deliver();
        break;
    case step_kind::show_panels: emit(ev::panels_shown{panels_, s.get<step_args::panel>().id}); break;
    case step_kind::show_devices: emit(ev::devices_shown{devices_}); break;
    default: expect(s); break;
    }
    return !stopped_;
}

session_summary session::finish() {
    // A script still alive is deleted as a step of its own, so that the rules on AS and on handing
    // back replies are checked for a run that stopped early as well.
    if (alive_ && summary_.outcome != session_summary::null_script) {
        step end;
        end.kind = step_kind::destroy;
        end.line = line_;
        end.source = "delete (stopped)";
        emit(ev::step_began{end.kind, end.line, end.source});
        destroy();
    }
    // The module is unloaded and its process ended before the verdict: a
    // crash then still counts against the scenario.
    if (!lost_) {
        std::string warning;
        if (!endpoint_.close(warning)) {
            lost();
        } else {
            // What it wrote after its last call, while it was unloaded.
            show_output();
            if (!warning.empty()) emit(ev::warning{warning});
        }
    }
    // Done last because deleting the script can add faults, and closing the endpoint can end in a
    // loss. Only a passed outcome is turned into failed: a crash with two faults before it stays
    // crashed.
    if (summary_.outcome == session_summary::passed && (summary_.faults || summary_.failed_expectations)) {
        summary_.outcome = session_summary::failed;
    }
    emit(ev::ended{summary_});
    return summary_;
}

// --- expectations -----------------------------------------------------------

void session::conclude(const step& s, bool held, const std::string& detail) {
    emit(ev::expectation{s.kind, s.line, s.source, held, where(s.line), detail});
}

void session::expect(const step& s) {
    switch (s.kind) {
    case step_kind::expect_command: {
        const std::string wanted = s.get<step_args::text>().value.value_or("");
        if (sent_.empty()) {
            conclude(s, false, "expected " + kept_text(wanted).shown() + ", but no further command was sent");
            return;
        }
        const kept_text next = sent_.front();
        // Taken off whether it matches or not, so each expectation judges one command. If A and B
        // were sent, expecting X fails on A, and expecting B next still holds.
        sent_.pop_front();
        const bool held = next.equals(wanted);
        conclude(s, held, held ? "" : "expected " + kept_text(wanted).shown() + ", but the next command was " + next.shown());
        return;
    }
    case step_kind::expect_none: {
        if (sent_.empty()) {
            conclude(s, true, "");
            return;
        }
        std::string more = sent_.size() > 1 ? " and " + std::to_string(sent_.size() - 1) + " more" : "";
        conclude(s, false, "expected no further command, but the component sent " + sent_.front().shown() + more);
        // Cleared after the failure, so the same leftover commands do not fail a second
        // expectation of this event.
        sent_.clear();
        return;
    }
    case step_kind::expect_result: {
        if (!result_) {
            conclude(s, false, "the last event made no call that returns a result");
            return;
        }
        const std::optional<std::string>& got = *result_;
        const std::optional<std::string>& want = s.get<step_args::text>().value;
        // Without a wanted text a returned null is expected. An empty wanted text is matched by an
        // empty buffer and not by null.
        bool held = want ? (got && *got == *want) : !got;
        std::string wanted = want ? quoted_prefix(*want) : "null";
        conclude(s, held, held ? "" : "expected the result " + wanted + ", but it was " + (got ? quoted_prefix(*got) : "null"));
        return;
    }
    case step_kind::expect_diag: {
        const std::string wanted = s.get<step_args::text>().value.value_or("");
        // Matches a prefix and removes it, so the text can be checked piece by piece. With "abcd"
        // written, expecting "ab" holds and leaves "cd", on which expect_no_diag would then fail.
        // A mismatch removes nothing.
        if (diag_.compare(0, wanted.size(), wanted) == 0) {
            diag_.erase(0, wanted.size());
            conclude(s, true, "");
        } else {
            conclude(s, false, "expected the diagnostics " + quoted_prefix(wanted) + ", but " +
                                (diag_.empty() ? "nothing further was written" : "the component wrote " + quoted_prefix(diag_)));
        }
        return;
    }
    case step_kind::expect_no_diag:
        conclude(s, diag_.empty(), diag_.empty() ? "" : "expected no diagnostics, but the component wrote " + quoted_prefix(diag_));
        return;
    case step_kind::expect_slot: {
        const auto& a = s.get<step_args::slot>();
        const std::string* value = devices_.slot(a.device, a.index);
        std::string name = "slot " + std::to_string(a.device) + "." + std::to_string(a.index);
        // A step without a value expects the slot to hold none; a slot that holds an empty text
        // does not satisfy it.
        bool held = a.value ? (value && *value == *a.value) : !value;
        conclude(s, held,
              held ? ""
                   : "expected " + name + " to hold " + (a.value ? quoted_prefix(*a.value) : "no value") + ", but it " +
                         (value ? "holds " + quoted_prefix(*value) : "holds no value"));
        return;
    }
    case step_kind::expect_panel: {
        const auto& a = s.get<step_args::panel>();
        bool shown = panels_.find(a.id) != nullptr;
        conclude(s, shown == a.shown,
              shown == a.shown ? "" : "expected panel " + quoted_prefix(a.id) + (a.shown ? " to be shown" : " to be absent"));
        return;
    }
    case step_kind::expect_control: {
        const auto& a = s.get<step_args::control>();
        const panel* p = panels_.find(a.panel);
        const control* c = p ? p->find(a.id) : nullptr;
        if (!c) {
            conclude(s, false, p ? "panel " + quoted_prefix(a.panel) + " has no control " + quoted_prefix(a.id)
                              : "panel " + quoted_prefix(a.panel) + " is not shown");
            return;
        }
        std::string detail;
        // Every check is tried and the problems are joined, so one failure may read "is disabled;
        // has no property x". With no checks listed, it is enough that the control exists on the
        // panel.
        for (const control_check& k : a.checks) {
            std::string problem;
            if (k.kind == control_check::enabled && !c->enabled) problem = "is disabled";
            if (k.kind == control_check::disabled && c->enabled) problem = "is enabled";
            if (k.kind == control_check::property) {
                const std::string* value = c->property(k.name);
                if (!value) problem = "has no property " + k.name;
                else if (*value != k.value) problem = "has " + k.name + "=" + kept_text(*value).shown() + ", not " + k.name + "=" + k.value;
            }
            if (!problem.empty()) detail += (detail.empty() ? "" : "; ") + problem;
        }
        conclude(s, detail.empty(), detail.empty() ? "" : "control " + quoted_prefix(a.id) + " on panel " + quoted_prefix(a.panel) + " " + detail);
        return;
    }
    default: return;
    }
}

}  // namespace vorn_host
