// The generator of random runs: scenario lines, drawn from a seed.
//
// Every line it makes is a line of the scenario language, so a run can be
// written out and played again as a scenario. A run is a series of scripts
// (lives): each is created, gets its instance table and slot values, then a
// random number of events, then is deleted. The events:
//   - instance settings (script instance=NAME, also instance.sub=NAME) for
//     names the instance table answers and names it does not;
//   - index settings (script index=V) with small indexes, 0, negative ones,
//     numbers beyond 32 bits and texts that are no number;
//   - presses of control 1 and of the controls of the shown panels, with the
//     control's message, other messages and null;
//   - device-side slot changes (change) and info notifications straight to
//     the script (info, as a poll answer or an unasked report), for the
//     slots of the instance table and others;
//   - holding and delivering device reports;
//   - scripted replies for the next SD, TG or XI (null, empty and malformed
//     texts) and unasked ones for the next TP or IW;
//   - the other kinds: number, data, extra, raw kinds 0, 3, 8, -1 ... with
//     null, a data word or a text;
//   - odd script commands: null, empty, long, many dots, no value, and the
//     command names given (name=VALUE with control ids and odd values).
// Texts come from a pool of odd ones: empty, blanks at the ends, quotes,
// placeholders, control bytes, bytes above 127, numbers beyond 32 bits, 300
// characters and more.
//
// What is drawn depends only on the seed and on the ids of the controls shown
// (the panels the component showed), so a seed replays the same run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/panel_model.h"
#include "session/prng.h"

namespace vorn_host {

class random_events {
public:
    // commands: further script command names to use (a component's own).
    random_events(uint64_t seed, std::vector<std::string> commands);

    // A new script: its setup lines (instance table, slot values), to play
    // after "create".
    std::vector<std::string> life_setup();
    // How many events the script gets.
    uint64_t life_length();
    // The next line for the current script: an event, or a reply rule (setup)
    // that precedes one.
    std::string next(const panel_model& panels);

    // A text as a scenario line's TEXT (quoted with escapes where it must be).
    static std::string as_text(const std::string& text);
    // A text as a scenario word.
    static std::string as_word(const std::string& text);

private:
    struct name_entry {
        std::string name;
        int32_t device;
    };

    std::string odd_text();
    std::string slot_value();
    std::string instance_setting();
    std::string index_setting();
    std::string press(const panel_model& panels);
    std::string slot_line(const char* keyword);
    std::string reply_rule();
    std::string other_kind();
    std::string odd_script();
    std::string own_command(const panel_model& panels);
    int32_t some_device();
    int32_t some_index();
    std::string some_control(const panel_model& panels);

    prng random_;
    std::vector<std::string> commands_;
    std::vector<name_entry> table_;  // this script's instance table
    int32_t last_index_ = 1;         // the index last set, for slots near it
    bool holding_ = false;
};

}  // namespace vorn_host
