/*
 * Writes a generated run as scenario lines, drawn from one seeded prng. life_setup starts a life:
 * it resets the shared state (table_, holding_, last_index_) and returns the instance and slot
 * lines; next then gives one line per call, choosing a kind by weight and passing to the helper
 * for that kind. The helpers lean on the state so that lines relate to each other, and as_text or
 * as_word quotes drawn values where the line needs it. Since all draws come from random_, adding,
 * removing or reordering one changes what the same seed produces afterwards.
 */
#include "session/random_events.h"

#include <climits>

#include "util/text_util.h"

namespace vorn_host {

namespace {

// pick draws an entry by position, so a change to the length or order of a pool changes the runs
// of existing seeds.
const std::vector<std::string>& odd_pool() {
    static const std::vector<std::string> pool = {
        "", " ", "0", "1", "2", "-1", "abc", "1x", " 1", "+1", "-0", "%1", "%2%1", "'", "' '", "a'b", "\t1", "1 ",
        "99999999999", "-99999999999", "2147483647", "-2147483648", std::string(300, 'x'), std::string(257, '1'),
        "a=b=c", "a.b", "\x01\x02", "\xC3\xA9t\xC3\xA9", "null", "\"quoted\"", "\\", "line\nbreak", "=", "..",
        std::string(1000, 'y'), "statesheet=dest_locked", "alm_1"};
    return pool;
}

const std::vector<std::string>& instance_pool() {
    static const std::vector<std::string> pool = {"main", "aux", "spare", "router 2", "x'y", "%1", "", "desk"};
    return pool;
}

// 12 and 7 stand twice among the ten entries, so each comes up in 2 draws of 10 and the others in
// 1.
const std::vector<int32_t>& device_pool() {
    static const std::vector<int32_t> pool = {12, 7, 1, -4, 0, INT32_MAX, INT32_MIN, 30000, 12, 7};
    return pool;
}

}  // namespace

// commands may be empty: next then gives own_command a weight of 0.
random_events::random_events(uint64_t seed, std::vector<std::string> commands)
    : random_(seed), commands_(std::move(commands)) {}

// Quotes what would be ambiguous bare: the word null, which unquoted stands for the null pointer,
// an opening quote, blanks at either end and control characters. Inner spaces stay bare, and so do
// bytes from 0x80 up. The empty test must come first, as front and back need a character.
std::string random_events::as_text(const std::string& text) {
    bool plain = !text.empty() && text != "null" && text[0] != '"' && text.front() != ' ' && text.front() != '\t' &&
                 text.back() != ' ' && text.back() != '\t';
    for (unsigned char c : text) plain = plain && c >= 0x20 && c != 0x7f;
    return plain ? text : quoted(text);
}

// Stricter than as_text about spaces, because more fields can follow on the line: "router 2" is
// quoted here but left bare there. The word null is not quoted.
std::string random_events::as_word(const std::string& text) {
    bool plain = !text.empty() && text[0] != '"';
    for (unsigned char c : text) plain = plain && c > 0x20 && c != 0x7f;
    return plain ? text : quoted(text);
}

// The prng is not reseeded, so each life continues the sequence of the one before.
std::vector<std::string> random_events::life_setup() {
    std::vector<std::string> lines;
    table_.clear();
    holding_ = false;
    last_index_ = 1;
    const uint64_t names = 2 + random_.below(3);
    for (uint64_t i = 0; i < names; ++i) {
        const std::string& name = random_.pick(instance_pool());
        bool known = false;
        for (const name_entry& e : table_) known = known || e.name == name;
        // Two to four names are drawn and repeats dropped before a device is drawn for them, so
        // table_ holds distinct names and at least one. Two names may still share a device.
        if (known) continue;
        const int32_t device = random_.pick(device_pool());
        table_.push_back({name, device});
        std::string line = "instance " + as_word(name) + " " + std::to_string(device);
        if (random_.percent(30)) line += " " + std::to_string(random_.between(-5, 9));
        lines.push_back(line);
    }
    // A second pass, so that all instance lines come before the slot lines. A device shared by two
    // names can get the same slot twice.
    for (const name_entry& e : table_) {
        if (!random_.percent(70)) continue;
        for (int32_t index = 1; index <= 6; ++index) {
            if (random_.percent(60)) lines.push_back("slot " + std::to_string(e.device) + " " + std::to_string(index) + " " + as_text(slot_value()));
        }
    }
    return lines;
}

uint64_t random_events::life_length() { return 1 + random_.below(200); }

std::string random_events::odd_text() { return random_.pick(odd_pool()); }

std::string random_events::slot_value() {
    static const std::vector<std::string> plain = {"0", "1", "0", "1", "2", "-1", "abc", "1x", "", " 1", "0x1", "+0"};
    return random_.percent(80) ? random_.pick(plain) : odd_text();
}

int32_t random_events::some_device() {
    // With an empty table_ the percent draw is skipped as well, and the device comes from the
    // pool.
    if (!table_.empty() && random_.percent(75)) return random_.pick(table_).device;
    return random_.pick(device_pool());
}

// Four rolls in ten reuse the index last set by index_setting (1 at the start of a life), so that
// slot changes often hit the index in use; five take 0 to 6, and one an extreme.
int32_t random_events::some_index() {
    const uint64_t roll = random_.below(10);
    if (roll < 4) return last_index_;
    if (roll < 9) return static_cast<int32_t>(random_.between(0, 6));
    return random_.percent(50) ? -3 : INT32_MAX;
}

std::string random_events::some_control(const panel_model& panels) {
    std::vector<std::string> shown;
    for (const panel& p : panels.panels()) {
        for (const control& c : p.controls) shown.push_back(c.id);
    }
    const uint64_t roll = random_.below(10);
    // Also keeps pick away from an empty list, where it would read element 0: with no controls
    // shown, a roll of 7 gives "1" instead.
    if (roll < 6 || (roll < 9 && shown.empty())) return "1";
    if (roll < 9) return random_.pick(shown);
    static const std::vector<std::string> others = {"2", "", "ActionAll", "AckAll", "alm_1", "no such"};
    return random_.pick(others);
}

std::string random_events::instance_setting() {
    std::string name;
    const uint64_t roll = random_.below(20);
    // Rolls 0 to 12 take a name of this life, 13 to 16 one from the pool, the rest an odd text.
    // With an empty table_ the pool takes all rolls below 17.
    if (roll < 13 && !table_.empty()) name = random_.pick(table_).name;
    else if (roll < 17) name = random_.pick(instance_pool());
    else name = odd_text();
    const char* head = random_.percent(10) ? "instance.main=" : "instance=";
    return "script " + as_text(head + name);
}

std::string random_events::index_setting() {
    static const std::vector<std::string> odd = {"0", "-3", "2147483648", "99999999999", "-99999999999", " 5", "5x",
                                                 "abc", "", "+2", "\t3", "-0", "2147483647"};
    std::string value;
    if (random_.percent(70)) {
        // Only ordinary values are remembered for some_index; an odd one leaves last_index_ as it
        // was.
        last_index_ = static_cast<int32_t>(random_.between(1, 6));
        value = std::to_string(last_index_);
    } else {
        value = random_.pick(odd);
    }
    const char* head = random_.percent(5) ? "index.x=" : "index=";
    return "script " + as_text(head + value);
}

std::string random_events::press(const panel_model& panels) {
    static const std::vector<std::string> messages = {"alarm=ack", "alarm=2", "alarm", "alarm.x=2", "alarm=clear", "",
                                                      "alarm=4", "x=1"};
    std::string line = "press " + as_word(some_control(panels));
    const uint64_t roll = random_.below(10);
    if (roll < 6) return line;
    // Written bare for a null message; a drawn text "null" would be quoted by as_text and stay a
    // text.
    if (roll < 7) return line + " null";
    return line + " " + as_text(random_.percent(70) ? random_.pick(messages) : odd_text());
}

std::string random_events::slot_line(const char* keyword) {
    int32_t device = some_device();
    int32_t index = some_index();
    // Both are drawn first even when this sets them to 0, so the case costs no fewer draws than
    // the usual one.
    if (random_.percent(3)) device = index = 0;
    return std::string(keyword) + " " + std::to_string(device) + " " + std::to_string(index) + " " + as_text(slot_value());
}

// The replies in these lists are already in scenario syntax, with their own quotes, and so do not
// go through as_text: "\"\"" is an empty reply, null is none.
std::string random_events::reply_rule() {
    static const std::vector<std::string> sd = {"null", "\"\"", "'7' '3'", "12 0", "\" 12\"", "abc", "7x", "-4",
                                                "2147483647", "99999999999", "12'3'", "\"\\t7\"", "1 2 3"};
    static const std::vector<std::string> tg = {"null", "value=1", "state=2", "value=", "value=abc", "\"\"", "value=7"};
    static const std::vector<std::string> xi = {"null", "\"\"", "alm_1", "alm_1,alm_2", "nope,alm_9", ",,", "1"};
    const uint64_t roll = random_.below(20);
    if (roll == 0) return "reply clear";
    if (roll < 10) return "reply once SD * -> " + random_.pick(sd);
    if (roll < 15) return "reply once TG * -> " + random_.pick(tg);
    if (roll < 19) return "reply once XI * -> " + random_.pick(xi);
    return random_.percent(50) ? "reply once TP * -> unasked" : "reply once IW * -> \"\"";
}

// The two kind lists overlap on purpose-built values such as 0, 8 and -1, so the same kind can
// arrive with a text, a null or a word.
std::string random_events::other_kind() {
    static const std::vector<int32_t> text_kinds = {0, 3, 6, 7, 8, -1, 9, 100, INT32_MIN, INT32_MAX};
    static const std::vector<int32_t> word_kinds = {0, 4, 8, -1, 9, INT32_MIN};
    const uint64_t roll = random_.below(10);
    if (roll < 3) {
        static const std::vector<int64_t> numbers = {0, 1, -1, 5, INT32_MAX, INT32_MIN, 12};
        return "number " + std::to_string(random_.pick(numbers));
    }
    if (roll < 5) return std::string(random_.percent(50) ? "data " : "extra ") + (random_.percent(25) ? "null" : as_text(odd_text()));
    if (roll < 7) return "raw " + std::to_string(random_.pick(text_kinds)) + " null";
    if (roll < 8) return "raw " + std::to_string(random_.pick(word_kinds)) + " word " + std::to_string(random_.between(-3, 99));
    return "raw " + std::to_string(random_.pick(text_kinds)) + " text " + as_text(odd_text());
}

std::string random_events::odd_script() {
    static const std::vector<std::string> texts = {
        "index", "instance", "=5", "index.x=5", "a.b.c=d", "instance =main", "index= 3", "Index=3", "INSTANCE=main",
        std::string(40, '.') + "=v", "index" + std::string(33, '.') + "=5", "index=5=6", "index=5.5", "x"};
    const uint64_t roll = random_.below(10);
    // The null script comes only from this branch: an odd text of "null" or "" is quoted further
    // down.
    if (roll < 2) return "script null";
    if (roll < 3) return "script \"\"";
    if (roll < 7) return "script " + as_text(random_.pick(texts));
    return "script " + as_text(odd_text());
}

std::string random_events::own_command(const panel_model& panels) {
    // Needs a non-empty commands_, since pick would otherwise index an empty vector; the zero
    // weight in next ensures it.
    const std::string& name = random_.pick(commands_);
    const uint64_t roll = random_.below(10);
    if (roll < 2) return "script " + as_text(name);
    if (roll < 7) return "script " + as_text(name + "=" + some_control(panels));
    return "script " + as_text(name + "=" + odd_text());
}

std::string random_events::next(const panel_model& panels) {
    enum { instance, index, press_event, change, info, hold, reply, other, odd, own };
    // In the order of the enum, which indexes it. The weights add up to 101 with commands and 89
    // without. A draw of 30 passes instance (18 left) and index (6 left) and lands on press_event,
    // as 6 is below 18; a weight of 0 is never chosen.
    const std::vector<unsigned> weights = {12, 12, 18, 14, 8, 3, 6, 8, 8, commands_.empty() ? 0u : 12u};
    switch (random_.weighted(weights)) {
    case instance: return instance_setting();
    case index: return index_setting();
    case press_event: return press(panels);
    case change: return slot_line("change");
    case info: return slot_line("info");
    case hold:
        // Flipped before the choice, so hold and deliver alternate within a life, starting with
        // hold. A life can end while still holding, which is why life_setup clears the flag.
        holding_ = !holding_;
        return holding_ ? "hold" : "deliver";
    case reply: return reply_rule();
    case other: return other_kind();
    case odd: return odd_script();
    default: return own_command(panels);
    }
}

}  // namespace vorn_host
