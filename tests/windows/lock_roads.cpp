// The roads of the router lock button, played against lock.dll through the
// factory and callback alone: for every step, every command text sent and
// every reply handed back.
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "module.h"
#include "recording_host.h"
#include "text.h"
#include "win_tests.h"

namespace vorn_win_test {
namespace {

// Decides which fields of a road_step play() reads: a holds a device, a number or a raw kind
// depending on the value here, and the tables leave unused fields null or 0.
enum step_kind {
    create,   // the factory with the panel directory text
    command,  // kind 3 with text (may be null)
    info,     // kind 1: device a, index b, value text
    button,   // kind 2: control id text, message "" (the lock reads neither)
    number,   // kind 4 with the number a
    raw,      // kind a with text as the data pointer
    destroy,  // delete through the virtual destructor
};

// One call into the script and what must come of it. An empty expected text is an expectation too:
// the step fails if the script sends anything at all.
struct road_step {
    step_kind kind;
    const char* text;
    int a;
    int b;
    const char* sent;        // the commands expected, one a line
    const char* handedBack;  // the commands whose replies come back, one a line
};

// play() is given no step count, so a table without a closing destroy step would be read past its
// end.
struct road {
    const char* name;
    bool withHost;  // false: the factory gets a null host
    const reply_rule* rules;
    const road_step* steps;  // ended by destroy
};

// The host answers PS (a script only tests that reply) and SD.
const reply_rule mainRules[] = {{"PS *", "1"}, {"SD 'main'", "12 0"}, {nullptr, nullptr}};
// Answers SD with quoted numbers, so a script that skipped the quotes would take 7 for its device
// and fail the road.
const reply_rule quotedRules[] = {{"PS *", "1"}, {"SD 'q'", "'7' '3'"}, {nullptr, nullptr}};

// The script joins the directory and p1.vorn_ui with a slash, shows the result as panel 1 and
// disables control 1 with CD until it is configured.
#define CREATE {create, "C:/panels", 0, 0, "PS '1' 'C:/panels/p1.vorn_ui'\nCD '1' '1'", ""}
// mainRules answers with "12 0" and the script takes the first number, which is why later steps
// speak of device 12.
#define INSTANCE_MAIN {command, "instance=main", 0, 0, "SD 'main'", "SD 'main'"}
// Holds only once the device is known. The order is part of the check: enable the control, show
// the unknown state, register slots 5 to 5 of device 12, then ask for their values. The recording
// host sends no value by itself, so a road adds an info step for it.
#define INDEX_5 {command, "index=5", 0, 0, \
    "CE '1' '1'\nTP 'statesheet=enum_unknown' '1' '1'\nIR 12 5 5\nIP 12 5 5", ""}
#define PRESS {button, "1", 0, 0, "", ""}
#define SHOWS_LOCKED "TP 'statesheet=dest_locked' '1' '1'"
#define SHOWS_UNLOCKED "TP 'statesheet=dest_unlocked' '1' '1'"
#define DESTROY {destroy, nullptr, 0, 0, "AS", ""}

// A press writes the opposite of the last reported state: after a report of 0 it sends IW with
// '1', after a report of 1 with '0'.
const road_step typicalRoad[] = {
    CREATE,
    {button, "1", 0, 0, "", ""},  // not configured: inert
    INSTANCE_MAIN,
    INDEX_5,
    {info, "0", 12, 5, SHOWS_UNLOCKED, ""},
    {button, "1", 0, 0, "IW 12 '1' 5 0", ""},
    {info, "1", 12, 5, SHOWS_LOCKED, ""},
    {button, "1", 0, 0, "IW 12 '0' 5 0", ""},
    DESTROY,
};

// An index given before the device is known leaves the control disabled but is remembered: once SD
// yields 12, the press writes to slot 5. The empty directory also shows that no slash is put
// before the file name.
const road_step indexFirstRoad[] = {
    {create, "", 0, 0, "PS '1' 'p1.vorn_ui'\nCD '1' '1'", ""},
    {command, "index=5", 0, 0, "CD '1' '1'", ""},
    INSTANCE_MAIN,  // sets the device, registers nothing
    {button, "1", 0, 0, "IW 12 '1' 5 0", ""},
    {info, "1", 12, 5, SHOWS_LOCKED, ""},
    DESTROY,
};

const road_step indexNotAboveZeroRoad[] = {
    CREATE,
    INSTANCE_MAIN,
    {command, "index=0", 0, 0, "CD '1' '1'", ""},
    {command, "index=-3", 0, 0, "CD '1' '1'", ""},
    {button, "1", 0, 0, "", ""},
    DESTROY,
};

// The rules have no entry for 'other', so SD gets null and the device falls back to 0. From then
// on presses and reports for 12/5 have no effect, and index=5 disables the control instead of
// registering.
const road_step lostDeviceRoad[] = {
    CREATE,
    INSTANCE_MAIN,
    INDEX_5,
    {info, "1", 12, 5, SHOWS_LOCKED, ""},
    {command, "instance.main=other", 0, 0, "SD 'other'", ""},  // no reply: device 0
    {button, "1", 0, 0, "", ""},
    {info, "0", 12, 5, "", ""},
    {command, "index=5", 0, 0, "CD '1' '1'", ""},
    DESTROY,
};

// The value counts as its leading integer, and any number but 0 means locked: "1x" reads as 1 and
// " -1" as -1, while "abc" and "" read as 0. The closing press writes '0', which proves that the
// three ignored reports of "0" left the state locked.
const road_step slotValuesRoad[] = {
    CREATE,
    INSTANCE_MAIN,
    INDEX_5,
    {info, "2", 12, 5, SHOWS_LOCKED, ""},
    {info, "abc", 12, 5, SHOWS_UNLOCKED, ""},
    {info, "1x", 12, 5, SHOWS_LOCKED, ""},
    {info, "", 12, 5, SHOWS_UNLOCKED, ""},
    {info, " -1", 12, 5, SHOWS_LOCKED, ""},
    {info, "0", 12, 6, "", ""},  // other slots are ignored
    {info, "0", 13, 5, "", ""},
    {info, "0", 5, 12, "", ""},
    {button, "1", 0, 0, "IW 12 '0' 5 0", ""},
    DESTROY,
};

// Two presses without a report between them must both write '1'; a script that flipped its own
// state on a press would send '0' the second time.
const road_step pressTwiceRoad[] = {
    CREATE,
    INSTANCE_MAIN,
    INDEX_5,
    {button, "1", 0, 0, "IW 12 '1' 5 0", ""},  // never reported: writes 1
    {info, "0", 12, 5, SHOWS_UNLOCKED, ""},
    {button, "1", 0, 0, "IW 12 '1' 5 0", ""},
    {button, "1", 0, 0, "IW 12 '1' 5 0", ""},  // the state follows the device only
    DESTROY,
};

// A second index moves both the registration and the filter: a report for slot 5 is ignored
// afterwards, while one for slot 6 changes the display.
const road_step newIndexRoad[] = {
    CREATE,
    INSTANCE_MAIN,
    INDEX_5,
    {info, "1", 12, 5, SHOWS_LOCKED, ""},
    {command, "index=6", 0, 0,
     "CE '1' '1'\nTP 'statesheet=enum_unknown' '1' '1'\nIR 12 6 6\nIP 12 6 6", ""},
    {button, "1", 0, 0, "IW 12 '0' 6 0", ""},  // the last reported state survives
    {info, "0", 12, 5, "", ""},
    {info, "0", 12, 6, SHOWS_UNLOCKED, ""},
    DESTROY,
};

const road_step quotedReplyRoad[] = {
    CREATE,
    {command, "instance=q", 0, 0, "SD 'q'", "SD 'q'"},  // token 0 is empty: device 0
    {command, "index=5", 0, 0, "CD '1' '1'", ""},
    {button, "1", 0, 0, "", ""},
    DESTROY,
};

// Kinds without a meaning for the script, a null or empty command and an unknown key must all pass
// without a command to the host; for the raw and number steps play() also demands a null result.
const road_step otherKindsRoad[] = {
    CREATE,
    {raw, "x", 0, 0, "", ""},
    {raw, "x", 8, 0, "", ""},
    {raw, "x", -1, 0, "", ""},
    {raw, nullptr, 5, 0, "", ""},
    {raw, "x", 6, 0, "", ""},
    {raw, "x", 7, 0, "", ""},
    {number, nullptr, 42, 0, "", ""},
    {command, nullptr, 0, 0, "", ""},
    {command, "", 0, 0, "", ""},
    {command, "colour=red", 0, 0, "", ""},
    DESTROY,
};

// The closing step is written out because DESTROY expects AS, which cannot arrive without a host.
// The info step uses device 0, since no SD reply can set another.
const road_step noHostRoad[] = {
    {create, "C:/panels", 0, 0, "", ""},
    {command, "instance=main", 0, 0, "", ""},
    {command, "index=5", 0, 0, "", ""},
    {info, "1", 0, 5, "", ""},
    {button, "1", 0, 0, "", ""},
    {destroy, nullptr, 0, 0, "", ""},
};

const road roads[] = {
    {"typical", true, mainRules, typicalRoad},
    {"index before instance", true, mainRules, indexFirstRoad},
    {"index not above 0", true, mainRules, indexNotAboveZeroRoad},
    {"SD unanswered", true, mainRules, lostDeviceRoad},
    {"slot values", true, mainRules, slotValuesRoad},
    {"press twice", true, mainRules, pressTwiceRoad},
    {"new index", true, mainRules, newIndexRoad},
    {"quoted SD reply", true, quotedRules, quotedReplyRoad},
    {"other kinds", true, mainRules, otherKindsRoad},
    {"no host", false, mainRules, noHostRoad},
};

// Null text is replaced before formatting because passing null for %s is undefined. A text longer
// than the buffer is cut by snprintf.
void describe(const road_step& step, char* out, size_t size) {
    const char* shown = step.text != nullptr ? step.text : "(null)";
    switch (step.kind) {
    case create: snprintf(out, size, "create '%s'", shown); break;
    case command: snprintf(out, size, "command %s", shown); break;
    case info: snprintf(out, size, "info %d/%d = '%s'", step.a, step.b, shown); break;
    case button: snprintf(out, size, "button '%s'", shown); break;
    case number: snprintf(out, size, "number %d", step.a); break;
    case raw: snprintf(out, size, "kind %d", step.a); break;
    case destroy: snprintf(out, size, "destroy"); break;
    }
}

// Runs one road with a host and a script of its own, so no state passes from road to road.
void play(const road& r, vorn_factory_fn factory) {
    recording_host host(r.rules);
    vorn_client_callback* script = nullptr;
    char scope[256];
    char what[160];
    for (int i = 0;; ++i) {
        const road_step& step = r.steps[i];
        describe(step, what, sizeof what);
        snprintf(scope, sizeof scope, "road '%s', step %d, %s: ", r.name, i + 1, what);
        checkScope(scope);
        // Emptied before the call, so that the comparison below sees just the commands of this
        // step.
        host.clearLogs();
        switch (step.kind) {
        case create:
            script = factory(r.withHost ? &host : nullptr, step.text);
            // Attached even when the factory got a null host: the notifications still have to
            // reach the script in that road.
            host.attach(script);
            if (!check(script != nullptr, "the factory returns a script")) return;
            break;
        case command: {
            text reply;
            bool replied = false;
            host.command(step.text, reply, replied);
            check(!replied, "no reply to the script command");
            break;
        }
        case info: host.info(step.a, step.b, step.text); break;
        case button: host.button(step.text, ""); break;
        case number:
            // The number travels in the pointer itself, so 42 arrives as the pointer value 42 and
            // must not be dereferenced.
            check(host.raw(reinterpret_cast<void*>(static_cast<intptr_t>(step.a)), vorn_kind_number) ==
                      nullptr,
                  "null result");
            break;
        case raw:
            check(host.raw(const_cast<char*>(step.text), step.a) == nullptr, "null result");
            break;
        case destroy:
            // Detached first, so the host keeps no pointer to a deleted script. The AS sent during
            // the deletion still arrives, because the script calls the host directly.
            host.attach(nullptr);
            delete script;  // the host deletes through the interface
            script = nullptr;
            break;
        }
        checkText(host.sent(), step.sent, "sent");
        checkText(host.handedBack(), step.handedBack, "handed back");
        // Tested here because a break inside the switch leaves just the switch, and because the
        // commands of the deletion have to be compared first.
        if (step.kind == destroy) break;
    }
    snprintf(scope, sizeof scope, "road '%s': ", r.name);
    checkScope(scope);
    // These counters run over the whole life of the host, so one look after the last step covers
    // the road.
    check(host.strayHandBacks() == 0, "every hand-back was of an outstanding reply");
    check(host.badKinds() == 0, "only kinds 0 and 5 reached the host");
    checkScope("");
}

}  // namespace

// Each script is deleted inside play(), before the module is unloaded; its destructor lives in the
// module and could not run afterwards.
void runLockRoads() {
    loaded_module lockModule = loadModule("lock.dll");
    if (lockModule.factory == nullptr) return;
    for (const road& r : roads) play(r, lockModule.factory);
    unloadModule(lockModule);
}

}  // namespace vorn_win_test
