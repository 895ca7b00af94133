// What a run does about the relay's sandbox (isolation/sandbox.h), the same
// on every platform; whether the kernel allows it is the platform's own.
#include "isolation/sandbox.h"

namespace vorn_host {

bool parse_sandbox_mode(const std::string& word, sandbox_mode& out) {
    if (word == "auto") out = sandbox_mode::automatic;
    else if (word == "require") out = sandbox_mode::required;
    else if (word == "off") out = sandbox_mode::off;
    else return false;
    return true;
}

sandbox_choice choose_sandbox(sandbox_mode mode, bool windows, const std::string& relay) {
    sandbox_choice choice;
    if (mode == sandbox_mode::off) return choice;
    if (windows) {
        if (mode == sandbox_mode::required) {
            choice.error = "--sandbox require: a Windows DLL plays without the sandbox (under wine on Linux; "
                           "--sandbox auto or off plays it)";
        }
        return choice;
    }
    std::string why;
    if (sandbox_available(relay, why)) {
        choice.use = true;
        return choice;
    }
    if (mode == sandbox_mode::required) choice.error = "--sandbox require: " + why;
    else choice.warning = "no sandbox for the module: " + why + " (--sandbox off to play without one)";
    return choice;
}

}  // namespace vorn_host
