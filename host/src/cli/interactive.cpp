/*
 * Runs a session from typed lines: each line is read, parsed into a step and played at once, and
 * the transcript prints what came of it. The loop answers help and quit itself and turns away a
 * create or delete that does not fit the script's state. Other events make the script first when
 * there is none. However the loop ends, the session is finished once and its outcome becomes the
 * exit code.
 */
#include "cli/interactive.h"

#include <string>

#include "session/exit_codes.h"
#include "scenario/scenario.h"
#include "session/session.h"
#include "session/session_setup.h"
#include "util/text_util.h"
#include "reports/transcript.h"

namespace vorn_host {

// The text is kept by hand beside the parser, so a change to the scenario language has to be made
// here too. Doubled backslashes print as one.
const char* prompt_help() {
    return "Scenario lines (TEXT: the rest of the line, or \"quoted\" with \\n \\t \\xHH escapes; null: no text):\n"
           "  setup\n"
           "    instance NAME DEVICE [SECOND]    SD 'NAME' answers DEVICE [SECOND]\n"
           "    slot DEVICE INDEX VALUE          the slot holds VALUE\n"
           "    reply [once] PATTERN -> TEXT|null  scripted reply for commands matching PATTERN (*: any run)\n"
           "    reply clear                      forget the reply rules\n"
           "    hold                             device reports wait until deliver\n"
           "  events\n"
           "    create / delete                  create or delete the script (create is implied)\n"
           "    script TEXT|null                 kind 3: a script command (instance=main, index=5)\n"
           "    press CONTROL [MESSAGE|null]     kind 2: a button press\n"
           "    change DEVICE INDEX VALUE        the device changes the slot (reported when registered)\n"
           "    info DEVICE INDEX VALUE          kind 1: an info notification straight to the script\n"
           "    number N                         kind 4\n"
           "    data TEXT|null, extra TEXT|null  kinds 6 and 7\n"
           "    raw KIND [null|word N|text TEXT] any other kind\n"
           "    deliver                          deliver the waiting reports\n"
           "  expectations (on the last event)\n"
           "    expect XX ...                    the next command sent is this text\n"
           "    expect none | result TEXT|null | control PANEL CONTROL enabled|disabled|NAME=VALUE...\n"
           "    expect panel PANEL shown|absent | slot DEVICE INDEX VALUE|null | diag TEXT | no diag\n"
           "  output\n"
           "    show [PANEL] | show devices\n"
           "  here only\n"
           "    help                             this list\n"
           "    quit                             delete the script and end (so does the end of input)\n";
}

int run_prompt(const module_access& access, const session_config& config, const scenario_checks& checks,
               std::istream& in, std::ostream& out) {
    // The transcript must outlive the setup, which is given it to report to; false asks for the
    // full transcript, not the quiet one.
    transcript shown(out, false);
    session_setup setup(access, config, checks, shown);
    session& run = setup.run();
    out << "vorn-host " << visible(config.module) << ": type scenario lines, \"help\" lists them, \"quit\" ends.\n";
    run.begin("prompt");

    int line = 0;
    std::string text;
    bool going = true;
    while (going) {
        out << "vorn> " << std::flush;
        if (!std::getline(in, text)) {
            // The end of input leaves the cursor after the prompt, so a newline closes that line.
            // The break leads to the same closing delete as quit.
            out << "\n";
            break;
        }
        // Every line read counts, also blank, help and malformed ones, so the number is that of
        // the typed line.
        ++line;
        // The trimmed copy serves only to recognise the prompt's own words; the parser gets the
        // line as typed.
        const std::string typed = trim_left(trim_right(text));
        if (typed == "help" || typed == "?") {
            out << prompt_help();
            continue;
        }
        if (typed == "quit" || typed == "exit") break;
        step s;
        std::string error;
        line_result parsed = parse_scenario_line(text, line, s, error);
        if (parsed == line_result::blank) continue;
        if (parsed == line_result::error) {
            out << "  " << visible(error) << " (\"help\" lists the lines)\n";
            continue;
        }
        // Checked before the step is played, so a misplaced create costs only a message and the
        // session goes on as it was.
        if (s.kind == step_kind::create && run.script_alive()) {
            out << "  a script exists: delete it first\n";
            continue;
        }
        if (s.kind == step_kind::destroy && !run.script_alive()) {
            out << "  there is no script to delete\n";
            continue;
        }
        // With no script, a press typed first plays two steps under one line number: the implied
        // create, then the press. Steps that are not events play without making a script.
        if (is_event(s.kind) && s.kind != step_kind::create && s.kind != step_kind::destroy && !run.script_alive()) {
            step create;
            create.kind = step_kind::create;
            create.line = line;
            create.source = "create (implied)";
            going = run.play_step(create);
            // When the create ends the session, for example because the factory returned null, the
            // typed step must not be played.
            if (!going) break;
        }
        going = run.play_step(s);
        // The panels are shown after events only, and not once the session has stopped.
        if (going && is_event(s.kind)) shown.show_panels(run.panels(), "");
        out.flush();
    }
    // A script still alive is deleted as a played step, so what the component does on deletion is
    // part of the session. A stopped session takes no more steps.
    if (run.script_alive() && !run.stopped()) {
        step end;
        end.kind = step_kind::destroy;
        end.line = line;
        end.source = "delete (at the end)";
        run.play_step(end);
    }
    // Finishing comes after the delete, so that the summary covers it too.
    const session_summary summary = run.finish();
    return code_of(summary.outcome);
}

}  // namespace vorn_host
