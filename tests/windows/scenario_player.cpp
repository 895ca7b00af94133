/*
 * Plays a steps file line by line against the scripts a loaded module creates, with one host
 * shared by all scenarios. playScenarios() applies setup lines to the host itself, hands "expect-"
 * lines to expectation() and passes the rest to playEvent(). Each event opens a new host window
 * and clears the stored result, so expectations read what the latest event left behind. A scenario
 * line deletes a script that is still alive and then resets the host, in that order.
 */
#include "scenario_player.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "check.h"
#include "module.h"
#include "scenario_host.h"
#include "steps_file.h"
#include "text.h"
#include "vorn_protocol.h"

namespace vorn_win_test {
namespace {

const DWORD debugPrintException = 0x40010006;  // DBG_PRINTEXCEPTION_C

// A vectored handler gets no context argument, so onException() finds the host here. While it is
// null, debug texts are passed on unrecorded.
scenario_host* currentHost = nullptr;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text: the texts a
// script writes reach the window's diagnostics, then go on to a debugger.
LONG CALLBACK onException(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    // The text's address is the second parameter, hence at least two are needed before it is read.
    if (record->ExceptionCode == debugPrintException && record->NumberParameters >= 2 &&
        currentHost != nullptr) {
        currentHost->addDiagnostic(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// A broken host rule becomes a failed check and play goes on. Texts too long for the buffer are
// cut.
void reportFault(const char* what) {
    char line[600];
    snprintf(line, sizeof line, "no fault: %s", what);
    check(false, line);
}

// Null matches nothing, not even another null, so a missing field takes none of the branches that
// test it.
bool same(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

// Decimal only: "12ab" gives 12, while null and text without leading digits give 0.
int32_t number(const char* field) {
    return field != nullptr ? static_cast<int32_t>(strtol(field, nullptr, 10)) : 0;
}

// What one scenario's play holds.
struct play_state {
    scenario_host* host;
    vorn_factory_fn factory;
    // Owned here; null before a create and after a delete.
    vorn_client_callback* script;
    text result;
    // Keeps a null reply apart from an empty one, which result alone could not.
    bool resultNull;
};

// A host-owned copy of value for kinds 6, 7 and raw text: freed after the call.
char* hostCopy(const char* value) {
    if (value == nullptr)
        return nullptr;
    const size_t n = strlen(value) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy != nullptr)
        memcpy(copy, value, n);
    return copy;
}

// Plays one event line; false when the scenario cannot go on.
bool playEvent(play_state& s, const step_line& l) {
    const char* verb = l.at[1];
    scenario_host& host = *s.host;
    host.openWindow();
    s.resultNull = true;
    s.result.clear();
    if (same(verb, "create")) {
        // The script may send commands while the factory runs, but the host can only be given its
        // pointer once the factory has returned. A line without a third field passes an empty
        // text.
        s.script = s.factory(&host, l.count > 2 ? l.at[2] : "");
        host.attach(s.script);
        host.scriptCreated();
        if (!check(s.script != nullptr, "the factory returns a script"))
            return false;
    } else if (same(verb, "delete")) {
        // Detached first, so the host sends no notification to a script being destroyed. The two
        // deletion calls must enclose the delete, because the host accepts AS only between them.
        host.attach(nullptr);
        host.deletionStarts();
        delete s.script;  // the host deletes through the interface
        s.script = nullptr;
        host.deletionEnds();
    } else if (s.script == nullptr) {
        // Every verb below calls into the script; without one the rest of the scenario is skipped.
        return check(false, "a script exists");
    } else if (same(verb, "script")) {
        void* reply = s.script->callback(const_cast<char*>(l.at[2]), vorn_kind_script);
        if (reply != nullptr) {
            s.resultNull = false;
            s.result.append(static_cast<const char*>(reply));
            // The reply is copied before this call, since releasing it hands the buffer back to
            // the script.
            s.script->callback(reply, vorn_kind_release);
        }
    } else if (same(verb, "press")) {
        // Three fields use the control's own message property, a fourth field replaces it, and a
        // fourth field that is null asks for a record with no message.
        host.press(l.at[2], l.count > 3 ? l.at[3] : nullptr, l.count > 3 && l.at[3] == nullptr);
    } else if (same(verb, "change")) {
        host.change(number(l.at[2]), number(l.at[3]), l.at[4] != nullptr ? l.at[4] : "");
    } else if (same(verb, "info")) {
        host.info(number(l.at[2]), number(l.at[3]), l.at[4] != nullptr ? l.at[4] : "");
    } else if (same(verb, "number")) {
        // The number travels in the pointer itself, not behind it. Going through intptr_t keeps
        // the sign, so -1 arrives as all one bits.
        void* result = s.script->callback(
            reinterpret_cast<void*>(static_cast<intptr_t>(number(l.at[2]))), vorn_kind_number);
        check(result == nullptr, "kind 4 returns null");
    } else if (same(verb, "data") || same(verb, "extra")) {
        char* copy = hostCopy(l.at[2]);
        void* result =
            s.script->callback(copy, same(verb, "data") ? vorn_kind_data : vorn_kind_extra);
        free(copy);
        check(result == nullptr, "kinds 6 and 7 return null");
    } else if (same(verb, "raw")) {
        // Sends any kind with a number ("word"), a copied text ("text") or, for anything else,
        // null data.
        const int32_t kind = number(l.at[2]);
        void* data = nullptr;
        char* copy = nullptr;
        if (same(l.at[3], "word"))
            data = reinterpret_cast<void*>(static_cast<intptr_t>(number(l.at[4])));
        if (same(l.at[3], "text"))
            data = copy = hostCopy(l.at[4]);
        void* result = s.script->callback(data, kind);
        // Only a script reply is kept and released; a null one falls to the check below and
        // passes.
        if (kind == vorn_kind_script && result != nullptr) {
            s.resultNull = false;
            s.result.append(static_cast<const char*>(result));
            s.script->callback(result, vorn_kind_release);
        } else {
            check(result == nullptr, "the kind returns null");
        }
        free(copy);
    } else if (same(verb, "deliver")) {
        host.deliver();
    }
    // Reports go out before the event is closed, so replies to commands the script sends while
    // handling them are judged within this same event.
    host.deliverReports();
    host.endEvent();
    return true;
}

// A failed expectation is recorded but does not stop the scenario.
void expectation(play_state& s, const step_line& l) {
    const char* verb = l.at[1];
    scenario_host& host = *s.host;
    char name[400];
    if (same(verb, "expect-command")) {
        snprintf(name, sizeof name, "expect %s", l.at[2]);
        // The command is taken even when it differs, so each expectation uses up one command.
        const char* got = host.takeCommand();
        checkText(got, l.at[2], name);
    } else if (same(verb, "expect-none")) {
        text left;
        host.listCommandsLeft(left);
        checkText(left.c_str(), "", "expect none");
    } else if (same(verb, "expect-result")) {
        checkText(s.resultNull ? nullptr : s.result.c_str(), l.at[2], "expect result");
    } else if (same(verb, "expect-panel")) {
        snprintf(name, sizeof name, "expect panel %s %s", l.at[2], l.at[3]);
        // Any word other than "shown" expects the panel to be absent.
        check(host.panelShown(l.at[2]) == same(l.at[3], "shown"), name);
    } else if (same(verb, "expect-slot")) {
        snprintf(name, sizeof name, "expect slot %s %s", l.at[2], l.at[3]);
        checkText(host.slot(number(l.at[2]), number(l.at[3])), l.at[4], name);
    } else if (same(verb, "expect-control")) {
        bool enabled = false;
        snprintf(name, sizeof name, "expect control %s %s: shown", l.at[2], l.at[3]);
        if (!check(host.controlState(l.at[2], l.at[3], &enabled), name))
            return;
        // The remaining fields are each a state word or name=value, checked independently.
        for (int i = 4; i < l.count; ++i) {
            const char* c = l.at[i];
            snprintf(name, sizeof name, "expect control %s %s %s", l.at[2], l.at[3], c);
            if (same(c, "enabled") || same(c, "disabled")) {
                check(enabled == same(c, "enabled"), name);
                continue;
            }
            // Splits at the first '=', so "text=a=b" compares the property "text" with "a=b".
            const char* eq = strchr(c, '=');
            text property;
            for (const char* p = c; p < eq; ++p) property.append(*p);
            checkText(host.property(l.at[2], l.at[3], property.c_str()), eq + 1, name);
        }
    } else if (same(verb, "expect-diag")) {
        const char* left = host.diagnosticsLeft();
        const size_t n = strlen(l.at[2]);
        snprintf(name, sizeof name, "expect diag %s", l.at[2]);
        // Matches only the start of what is left and takes just that much: with "ab cd" waiting,
        // expecting "ab " leaves "cd" for the next step. A mismatch takes nothing.
        if (check(strncmp(left, l.at[2], n) == 0, name)) {
            host.takeDiagnostics(n);
        } else {
            printf("       diagnostics left: \"%s\"\n", left);
        }
    } else if (same(verb, "expect-no-diag")) {
        checkText(host.diagnosticsLeft(), "", "expect no diag");
    } else {
        snprintf(name, sizeof name, "a known step (\"%s\")", verb != nullptr ? verb : "(null)");
        check(false, name);
    }
}

// Goes by the prefix alone, so a misspelt expectation still reaches expectation() and fails there
// as an unknown step.
bool isExpectation(const char* verb) {
    return verb != nullptr && strncmp(verb, "expect-", 7) == 0;
}

}  // namespace

void playScenarios(const char* module, const char* steps) {
    steps_file file;
    if (!file.read(steps))
        return;
    // A slash of either kind marks a file path; a bare name goes to loadModule().
    const bool path = strchr(module, '/') != nullptr || strchr(module, '\\') != nullptr;
    loaded_module loaded = path ? loadModuleFile(module) : loadModule(module);
    if (loaded.factory == nullptr)
        return;
    // The 1 puts the handler at the front of the list. It is in place before any script is
    // created, so texts written during creation are caught too.
    PVOID handler = AddVectoredExceptionHandler(1, onException);
    check(handler != nullptr, "AddVectoredExceptionHandler");

    scenario_host* host = new scenario_host;
    host->fault = reportFault;
    currentHost = host;
    play_state s = {host, loaded.factory, nullptr, text(), true};
    const char* scenario = "";
    bool skipping = false;  // the scenario cannot go on: skip to the next
    char scope[400];
    for (int i = 0; i < file.lineCount(); ++i) {
        const step_line& l = file.line(i);
        const char* head = l.at[0] != nullptr ? l.at[0] : "";
        if (strcmp(head, "scenario") == 0) {
            // Runs before reset() and before the new scope is set, so faults in this deletion are
            // still judged with the old scenario's state and label.
            if (s.script != nullptr) {  // the last scenario stopped early
                host->attach(nullptr);
                host->deletionStarts();
                delete s.script;
                s.script = nullptr;
                host->deletionEnds();
            }
            host->reset();
            scenario = l.count > 1 && l.at[1] != nullptr ? l.at[1] : "?";
            skipping = false;
            snprintf(scope, sizeof scope, "%s: ", scenario);
            checkScope(scope);
            continue;
        }
        if (strcmp(head, "panel-file") == 0) {
            host->addPanelFile(l.at[1]);
            continue;
        }
        if (strcmp(head, "control") == 0) {
            host->addControl(l.at[1], same(l.at[2], "1"));
            continue;
        }
        if (strcmp(head, "property") == 0) {
            host->addProperty(l.at[1], l.at[2] != nullptr ? l.at[2] : "");
            continue;
        }
        // Setup and event lines need a verb in the second field; shorter lines do nothing.
        if (skipping || l.count < 2)
            continue;
        // For scenario "open" and first field "12" the label is "open:12: ".
        snprintf(scope, sizeof scope, "%s:%s: ", scenario, head);
        checkScope(scope);
        const char* verb = l.at[1];
        // The setup verbs open no window, so they may stand between an event and its expectations
        // without losing commands.
        if (same(verb, "instance")) {
            host->addInstance(l.at[2], l.at[3]);
        } else if (same(verb, "slot")) {
            host->setSlot(number(l.at[2]), number(l.at[3]), l.at[4] != nullptr ? l.at[4] : "");
        } else if (same(verb, "reply")) {
            // The fields are the once flag, the pattern and the reply, in that order.
            host->addReplyRule(l.at[3], l.at[4], same(l.at[2], "1"));
        } else if (same(verb, "reply-clear")) {
            host->clearReplyRules();
        } else if (same(verb, "hold")) {
            host->hold();
        } else if (isExpectation(verb)) {
            expectation(s, l);
        } else if (!playEvent(s, l)) {
            // Holds until the next scenario line clears it.
            skipping = true;
        }
    }
    // The last script must go while both the host it calls and the module holding its code still
    // exist.
    if (s.script != nullptr) {
        host->attach(nullptr);
        host->deletionStarts();
        delete s.script;
        host->deletionEnds();
    }
    checkScope("");
    // Cleared before the delete, as the handler is still registered and would otherwise reach a
    // freed host.
    currentHost = nullptr;
    delete host;
    if (handler != nullptr)
        RemoveVectoredExceptionHandler(handler);
    unloadModule(loaded);
}

}  // namespace vorn_win_test
