// models/: what stands behind the panel: panels, devices, host commands and the ownership ledger.
//
// Carrying out host commands on the panel and device models.
//
// What each command does and answers (the session adds the ledger, scripted
// replies and AS):
//   PS '{id}' '{file}' ['{params}']  reads the panel file and shows it under
//                                    id; replies id, or null when the file
//                                    does not exist or cannot be read
//   CE / CD '{panel}' '{control}'    enables / disables the control; null
//   TP '{p}={v}' '{panel}' '{control}'  sets the property; null
//   TG '{panel}' '{control}' '{p}'   replies "p=value", or every property as
//                                    "p1=v1,p2=v2" for p "all"; null when the
//                                    control or property does not exist
//   XI '{panel}' '{pattern}'         replies the ids of the panel's controls
//                                    that begin with pattern, in panel order,
//                                    joined by "," (empty text for none);
//                                    null when the panel is not shown
//   SD '{instance}'                  replies "device" or "device second";
//                                    null for an unknown instance
//   IW {d} '{value}' {i} {flag}      writes the slot (the device reports it
//                                    when registered); null
//   IR {d} {first} {last} ['ADD']    registers the range; null
//   IP {d} {first} {last}            queues a report per polled slot that
//                                    holds a value; null
#pragma once

#include <optional>
#include <string>

#include "models/command_parser.h"
#include "models/device_model.h"
#include "models/panel_model.h"

namespace vorn_host {

// What came of a command the component sent.
enum class command_code {
    carried_out,           // done as the models say (the note tells what)
    malformed,             // not a valid command: nothing done
    script_ends,           // AS while the script is deleted
    stray_end,             // AS at any other time
    no_panel_file,         // PS for a panel file that does not exist: null
    malformed_panel_file,  // PS for a panel file that breaks the format: the session stops
    scripted_reply,        // answered by the scenario's reply rule instead
};

struct command_outcome {
    command_code code = command_code::carried_out;
    std::optional<std::string> reply;  // nothing: null
    bool must_return = false;          // the reply must be handed back (TG, SD, XI)
    std::string note;                  // what the host did, for the transcript
    std::string warning;               // the command addressed something absent
    std::string fatal;                 // a panel file that breaks the format
};

// Whether replies to the command code are handed back (TG, SD, XI).
bool reply_returns(vorn_command code);

command_outcome carry_out(const host_command& command, panel_model& panels, device_model& devices);

}  // namespace vorn_host
