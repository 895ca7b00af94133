// Framework diagnostics on the debugger channel: the texts a script writes
// with OutputDebugStringA, seen as a debugger sees them. OutputDebugStringA
// raises DBG_PRINTEXCEPTION_C with the text; a vectored handler sees it first,
// records it and lets it go on to the debugger, if any.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "windows_check.h"
#include "module.h"
#include "c_runtime_host.h"
#include "text.h"
#include "win_tests.h"

namespace vorn_win_test {
using namespace vorn_check;
namespace {

const DWORD debugPrintException = 0x40010006;  // DBG_PRINTEXCEPTION_C

text captured;

LONG CALLBACK onException(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode == debugPrintException && record->NumberParameters >= 2) {
        // Parameters: the length with the NUL, then the text.
        captured.append(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

const reply_rule noReplies[] = {{nullptr, nullptr}};
const reply_rule valueReply[] = {{"TG '1' 'alm_3' 'value'", "value=2"}, {nullptr, nullptr}};
const reply_rule otherPropertyReply[] = {{"TG '1' 'alm_3' 'value'", "state=2"}, {nullptr, nullptr}};

const char iwWarning[] = "The IW string is too long (max 256 chars)\n";

struct debug_case {
    const char* name;
    const char* command;     // the script command, followed by repeat 'x' characters
    unsigned repeat;
    const reply_rule* rules;
    const char* sentHead;    // the command sent: head, repeat 'x' characters, tail
    const char* sentTail;
    const char* reply;       // the script's reply to the command; null for none
    const char* debug;       // everything written to the debugger channel
};

const debug_case cases[] = {
    {"IW value of 256 characters", "iw=", 256, noReplies, "IW 7 '", "' 3 0", nullptr, ""},
    {"IW value of 257 characters", "iw=", 257, noReplies, "IW 7 '", "' 3 0", nullptr, iwWarning},
    {"IW value of 1000 characters", "iw=", 1000, noReplies, "IW 7 '", "' 3 0", nullptr, iwWarning},
    {"TG reply for the property", "tg=value", 0, valueReply, "TG '1' 'alm_3' 'value'", "", "2", ""},
    {"TG reply for another property", "tg=value", 0, otherPropertyReply, "TG '1' 'alm_3' 'value'", "", nullptr,
     "textGet: value returned \"state\" was not the value requested \"value\" (value returned was "
     "\"state=2\" from control \"alm_3\", on panel \"1\")"},
};

void play(const debug_case& c, vorn_factory_fn factory) {
    char scope[160];
    snprintf(scope, sizeof scope, "debug channel, %s: ", c.name);
    check_scope(scope);
    c_runtime_host host(c.rules);
    vorn_client_callback* script = factory(&host, "");
    if (!check(script != nullptr, "the factory returns a script")) return;
    host.attach(script);

    text commandText(c.command);
    commandText.append('x', c.repeat);
    text expectedSent(c.sentHead);
    expectedSent.append('x', c.repeat).append(c.sentTail);

    host.clearLogs();
    captured.clear();
    text reply;
    bool replied = false;
    host.command(commandText.c_str(), reply, replied);
    check_text(host.sent(), expectedSent.c_str(), "sent in full");
    check(host.keptReplies() == 0, "every reply to TG, SD and XI came back");
    check(host.wrongHandBacks() == 0, "no other reply came back");
    check_text(replied ? reply.c_str() : nullptr, c.reply, "reply");
    check_text(captured.c_str(), c.debug, "debugger text");
    host.attach(nullptr);
    delete script;
    check(host.strayHandBacks() == 0, "every hand-back was of an outstanding reply");
    check(host.badKinds() == 0, "only kinds 0 and 5 reached the host");
    check_scope("");
}

}  // namespace

void runDebugChannel() {
    PVOID handler = AddVectoredExceptionHandler(1, onException);
    if (!check(handler != nullptr, "AddVectoredExceptionHandler")) return;
    // The channel itself: a text written here arrives whole.
    captured.clear();
    OutputDebugStringA("vorn: debugger channel\n");
    check_text(captured.c_str(), "vorn: debugger channel\n", "the channel carries a text");

    // Loading and unloading run the probe's static constructor and destructor.
    captured.clear();
    loaded_module probe = loadModule("vorn_debug_probe.dll");
    if (probe.factory != nullptr) {
        check_text(captured.c_str(), "debug_probe: static object constructed\n",
                  "the DLL startup ran the static constructor");
        for (const debug_case& c : cases) play(c, probe.factory);
        captured.clear();
        unloadModule(probe);
        check_text(captured.c_str(), "debug_probe: static object destroyed\n",
                  "unloading ran the static destructor");
    }
    RemoveVectoredExceptionHandler(handler);
}

}  // namespace vorn_win_test
