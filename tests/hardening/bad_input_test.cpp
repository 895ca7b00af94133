// The bad-input table of the component side: the built modules (lock.so and
// the alarm panel example), loaded by file as a host loads them, fed null,
// empty and 1 MiB texts for every kind and every reply, over-long command and
// reply structures, unclosed quotes, texts that are not numbers, values at the
// 32-bit limits and kinds outside 0 to 7. Each row states its outcome: what
// the script sends, what it answers. Every row also ends with the ledger
// clean (each reply to TG, SD and XI handed back once, no other reply handed
// back), "AS" last, and, under the sanitizers and valgrind, no fault and no
// leak.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decodeVORNString.h"
#include "parsedCommand.h"
#include "recording_host.h"
#include "vorn_factory.h"

namespace {

using vorn_test::button_record;
using vorn_test::recording_host;
using strings = std::vector<std::string>;

// Objects in one source file are initialised in the order they are defined. The initialisers of
// rows copy these texts, so the texts must stay above it.
const std::size_t mebibyte = std::size_t(1) << 20;
// Holds no dot, "=" or quote, so a script command made of it is one long name without a value, and
// read as a number it gives 0.
const std::string mib(mebibyte, 'k');           // 1 MiB, not a number
const std::string mibDigits(mebibyte, '9');     // 1 MiB of digits
const std::string mibOnes(mebibyte, '1');
const std::string mibBlanks(mebibyte, ' ');

// The module files, loaded once for the program.
class module_file {
public:
    // RTLD_NOW resolves the module's imports here, so a missing one fails the load and not some
    // later call. RTLD_LOCAL keeps the two modules, which export the same factory name, out of
    // each other's symbol lookup. A failed load leaves factory_ null and its text in error_; the
    // test that asks for the factory reports it.
    explicit module_file(const char* path) {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr)
            factory_ = reinterpret_cast<vorn_factory_fn>(dlsym(handle_, VORN_FACTORY_NAME));
        else
            error_ = dlerror();
    }
    // Unmaps the module's code, so a script made by its factory must be deleted before this runs.
    ~module_file() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    vorn_factory_fn factory() const { return factory_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    vorn_factory_fn factory_ = nullptr;
    std::string error_;
};

enum class component { lock, alarm };

// Both modules are loaded at the first call, whichever is asked for, and stay loaded until the
// program ends. The returned reference therefore stays valid across tests, and the scripts they
// delete still have their code.
const module_file& moduleOf(component c) {
    static const module_file lockModule(LOCK_MODULE_PATH);
    static const module_file alarmModule(ALARM_MODULE_PATH);
    return c == component::lock ? lockModule : alarmModule;
}

const char* nameOf(component c) { return c == component::lock ? "lock" : "alarm"; }

// A host with the usual replies: the panel shows, instance main is device 12,
// the alarm panel lists two alarm controls, both active.
void usualReplies(recording_host& host) {
    // The test sets a row's own replies after these, so a row lists just what differs from the
    // usual host.
    host.replyPrefix("PS", "ok");
    host.replyPrefix("SD 'main'", "12 0");
    host.replyPrefix("XI", "alm_1,alm_2");
    // State 1 is one that acknowledging changes: the rows that acknowledge with this reply expect
    // a TP setting value to 4 after the TG.
    host.replyPrefix("TG", "value=1");
}

// The lock configured for device 12, slot 5.
void configure(recording_host& host) {
    // The order matters: instance looks up the device with SD, and index then registers the slot
    // on that device. Without a device, index=5 leads to CD alone.
    host.command("instance=main");
    host.command("index=5");
}

// Calls the script's callback straight, as a host may: kind and data as given.
void* raw(recording_host& host, vorn_client_callback* script, void* data, int32_t kind) {
    (void)host;
    // Unlike the host's own helpers this builds no record and checks nothing, so any kind can be
    // paired with any pointer. The rows expect null back, so there is no reply to release.
    return script->callback(data, kind);
}

// The text of a TP command as the host records it: tp("statesheet", "dest_locked") gives TP
// 'statesheet=dest_locked' '1' '1'. The lock rows keep the default control "1"; the alarm rows
// name the control.
std::string tp(const std::string& property, const std::string& value, const std::string& control = "1") {
    return "TP '" + property + "=" + value + "' '1' '" + control + "'";
}

// What a lock sends when index completes its configuration, here for device 12 and slot 5. It is
// read while rows is being initialised, so it has to be defined before it.
const strings registered12_5 = {"CE '1' '1'", tp("statesheet", "enum_unknown"), "IR 12 5 5", "IP 12 5 5"};

// The same four commands for another device and slot. Both are taken as text, so a row spells out
// the exact decimal form it expects at the limits.
strings registered(const std::string& device, const std::string& index) {
    return {"CE '1' '1'", tp("statesheet", "enum_unknown"), "IR " + device + " " + index + " " + index,
            "IP " + device + " " + index + " " + index};
}

// The fields follow the order in which the test uses them: replies go to the host before the
// script exists, setup runs next and its commands are dropped, then act feeds the bad input, and
// sent and answer are compared with what came of it.
struct row {
    // Becomes part of the test's name, so it may hold letters, digits and underscores and must be
    // unique within its module.
    const char* name;
    component target;
    // Replies set before the script is created (on top of the usual ones):
    // command prefix and text, or null.
    std::vector<std::pair<std::string, std::optional<std::string>>> replies;
    // Run before the commands are counted (e.g. configure).
    std::function<void(recording_host&)> setup;
    // The bad input. Returns the kind-3 answer where there is one.
    std::function<std::optional<std::string>(recording_host&, vorn_client_callback*)> act;
    // The outcome: the commands the script sends for it, in order ...
    strings sent;
    // ... and its answer to a script command (nullopt: null).
    std::optional<std::string> answer;
};

// GoogleTest prints the parameter of a parameterized test through this; without it a row would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const row& r) { return out << r.name; }

// Serves both as a null reply in the replies column and as a null answer in the last one.
const std::optional<std::string> none = std::nullopt;

// Returns nullopt: for acts whose answer is checked inside.
std::optional<std::string> noAnswer() { return std::nullopt; }

// The rows are built once, when the program starts. Where the expected commands need a loop, a
// lambda called on the spot builds the list, so it too runs at that time. A nullptr in the setup
// column means no setup.
const row rows[] = {
    // ----- Null, empty and 1 MiB texts for every kind (the lock).
    {"Kind1NullRecord", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback* s) {
         EXPECT_EQ(raw(h, s, nullptr, 1), nullptr);
         return noAnswer();
     },
     {}, none},
    {"Kind1EmptyValueReadsAsUnlocked", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback*) {
         // An empty value reads as 0, and 0 is unlocked.
         h.info(12, 5, "");
         return noAnswer();
     },
     {tp("statesheet", "dest_unlocked")}, none},
    {"Kind1MiBOfDigitsSaturatesAndReadsAsLocked", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback*) {
         // A value other than 0 reads as locked, so the digits have to saturate: a number that
         // wrapped around could end up at any value.
         h.info(12, 5, mibOnes.c_str());
         return noAnswer();
     },
     {tp("statesheet", "dest_locked")}, none},
    {"Kind1MiBNotANumberReadsAsUnlocked", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback*) {
         h.info(12, 5, mib.c_str());
         return noAnswer();
     },
     {tp("statesheet", "dest_unlocked")}, none},
    {"Kind1MiBForAnotherSlotIsIgnored", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback*) {
         // One report has the right device and a wrong slot, the other the right slot and a wrong
         // device. Both carry a value that would read as locked, so a report let through would
         // show as a TP.
         h.info(12, 6, mibOnes.c_str());
         h.info(13, 5, mibOnes.c_str());
         return noAnswer();
     },
     {}, none},
    {"Kind2NullRecord", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback* s) {
         EXPECT_EQ(raw(h, s, nullptr, 2), nullptr);
         return noAnswer();
     },
     {}, none},
    {"Kind2NullIdAndMessageStillPress", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback* s) {
         // The lock has a single button, so neither the id nor the message decides anything. Here
         // the id is null and, after the next line, so is the message pointer itself.
         button_record record(nullptr, nullptr);
         record.record.message = nullptr;
         EXPECT_EQ(raw(h, s, record.get(), 2), nullptr);
         return noAnswer();
     },
     {"IW 12 '1' 5 0"}, none},
    {"Kind2EmptyAndMiBIdAndMessageStillPress", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback*) {
         // Both presses write '1': no slot report has come in between, and a press by itself does
         // not change the state that the next one starts from.
         h.button("", "");
         h.button(mib.c_str(), mib.c_str());
         return noAnswer();
     },
     {"IW 12 '1' 5 0", "IW 12 '1' 5 0"}, none},
    {"Kind3NullEmptyAndMiBWithoutNameDoNothing", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback*) {
         // Without a name the lock knows there is nothing to do: the 1 MiB text has no "=", so all
         // of it is the name.
         EXPECT_EQ(h.command(nullptr), std::nullopt);
         EXPECT_EQ(h.command(""), std::nullopt);
         EXPECT_EQ(h.command(mib.c_str()), std::nullopt);
         return noAnswer();
     },
     {}, none},
    {"Kind3MiBInstanceIsLookedUpWhole", component::lock, {}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // The name is sent on in full: the SD command expected below holds all 1048576 bytes of
         // it between its quotes.
         EXPECT_EQ(h.command(("instance=" + mib).c_str()), std::nullopt);
         h.command("index=5");  // no SD reply for that instance: device 0
         return noAnswer();
     },
     {"SD '" + mib + "'", "CD '1' '1'"}, none},
    {"Kind3MiBIndexSaturates", component::lock, {}, [](recording_host& h) { h.command("instance=main"); },
     [](recording_host& h, vorn_client_callback*) { return h.command(("index=" + mibDigits).c_str()); },
     registered("12", "2147483647"), none},
    {"Kind4AnyWordDoesNothing", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback* s) {
         // For kind 4 the data pointer is itself the number, not an address. A callback that
         // followed it would fault on -1 or INT32_MIN.
         for (const intptr_t word : {intptr_t(0), intptr_t(INT32_MIN), intptr_t(INT32_MAX), intptr_t(-1)})
             EXPECT_EQ(raw(h, s, reinterpret_cast<void*>(word), 4), nullptr);
         return noAnswer();
     },
     {}, none},
    {"Kind5NullDoesNothing", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback* s) {
         EXPECT_EQ(raw(h, s, nullptr, 5), nullptr);
         return noAnswer();
     },
     {}, none},
    {"Kinds6And7NullEmptyAndMiBDoNothing", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback* s) {
         // callback takes a pointer to non-const data, hence writable strings. &empty[0] is the
         // address of the terminating NUL, a valid text of length 0.
         std::string empty;
         std::string big = mib;
         for (const int32_t kind : {6, 7}) {
             EXPECT_EQ(raw(h, s, nullptr, kind), nullptr);
             EXPECT_EQ(raw(h, s, &empty[0], kind), nullptr);
             EXPECT_EQ(raw(h, s, &big[0], kind), nullptr);
         }
         return noAnswer();
     },
     {}, none},
    {"KindsOutside0To7DoNothing", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback* s) {
         std::string big = mib;
         // A valid script command under a wrong kind: if one of these kinds were handled as kind
         // 3, the lock would register slot 7 and the commands would show in sent. Kind 0 is in the
         // list as well and has no effect either.
         std::string text = "index=7";
         for (const int32_t kind : {0, -1, 8, 9, -8, INT32_MIN, INT32_MAX}) {
             EXPECT_EQ(raw(h, s, nullptr, kind), nullptr) << kind;
             EXPECT_EQ(raw(h, s, &text[0], kind), nullptr) << kind;
             EXPECT_EQ(raw(h, s, &big[0], kind), nullptr) << kind;
         }
         return noAnswer();
     },
     {}, none},

    // ----- Null, empty and 1 MiB replies to every command the lock sends.
    {"RepliesNullToEveryCommand", component::lock, {{"PS", none}, {"CE", none}, {"TP", none}, {"IR", none},
                                                     {"IP", none}, {"IW", none}, {"AS", none}},
     configure, [](recording_host& h, vorn_client_callback*) { h.button("1", ""); return noAnswer(); },
     {"IW 12 '1' 5 0"}, none},
    {"RepliesEmptyToEveryCommand", component::lock,
     {{"PS", ""}, {"CD", ""}, {"CE", ""}, {"TP", ""}, {"IR", ""}, {"IP", ""}, {"IW", ""}, {"AS", ""}}, configure,
     [](recording_host& h, vorn_client_callback*) { h.button("1", ""); return noAnswer(); },
     {"IW 12 '1' 5 0"}, none},
    {"RepliesOfAMiBToEveryCommand", component::lock,
     {{"PS", mib}, {"CD", mib}, {"CE", mib}, {"TP", mib}, {"IR", mib}, {"IP", mib}, {"IW", mib}, {"AS", mib}},
     configure, [](recording_host& h, vorn_client_callback*) { h.button("1", ""); return noAnswer(); },
     {"IW 12 '1' 5 0"}, none},
    {"SdNullLeavesNoDevice", component::lock, {{"SD 'main'", none}}, nullptr,
     [](recording_host& h, vorn_client_callback*) { configure(h); h.button("1", ""); return noAnswer(); },
     {"SD 'main'", "CD '1' '1'"}, none},
    {"SdEmptyLeavesNoDevice", component::lock, {{"SD 'main'", ""}}, nullptr,
     [](recording_host& h, vorn_client_callback*) { configure(h); return noAnswer(); },
     {"SD 'main'", "CD '1' '1'"}, none},
    {"SdMiBOfDigitsSaturates", component::lock, {{"SD 'main'", mibDigits}}, nullptr,
     [](recording_host& h, vorn_client_callback*) { configure(h); return noAnswer(); },
     [] {
         // The lookup itself comes first, then the registration with the device held at
         // 2147483647, the largest 32-bit value, which counts as a device like any other.
         strings s = {"SD 'main'"};
         for (const std::string& c : registered("2147483647", "5")) s.push_back(c);
         return s;
     }(),
     none},
    {"SdMiBNotANumberOrBlanksLeavesNoDevice", component::lock, {{"SD 'main'", mib}, {"SD 'blank'", mibBlanks}},
     nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // Letters and blanks both read as device 0, which means none, so each index command ends
         // in CD without a registration. The second instance runs on the same script and shows
         // that it still looks up a new name after a failed one.
         configure(h);
         h.command("instance=blank");
         h.command("index=5");
         return noAnswer();
     },
     {"SD 'main'", "CD '1' '1'", "SD 'blank'", "CD '1' '1'"}, none},

    // ----- Structures beyond their limits.
    {"InstanceWith33DotsHasNoValue", component::lock, {}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // The parse stops looking for marks after 32 dots. The 32nd sub-field is then "x.x=main",
         // the command has no value, and the lookup is made with an empty name.
         std::string text = "instance";
         for (int i = 0; i < 33; ++i) text += ".x";
         h.command((text + "=main").c_str());
         return noAnswer();
     },
     {"SD ''"}, none},
    {"IndexWith40DotsHasNoValue", component::lock, {}, [](recording_host& h) { h.command("instance=main"); },
     [](recording_host& h, vorn_client_callback*) {
         // Here the 32nd sub-field takes the remaining 8 dots and "=5". The value is empty and
         // reads as slot 0, so nothing is registered although the setup has found device 12.
         h.command(("index" + std::string(40, '.') + "=5").c_str());
         return noAnswer();
     },
     {"CD '1' '1'"}, none},
    {"SdReplyWith40TokensReadsTheFirst", component::lock, {}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // The reply becomes "12 w0 w1 ... w38", 40 tokens where the decoder keeps 32. The device
         // is token 0, so the surplus makes no difference.
         std::string reply = "12";
         for (int i = 0; i < 39; ++i) reply += " w" + std::to_string(i);
         h.reply("SD 'main'", reply.c_str());
         configure(h);
         return noAnswer();
     },
     [] {
         strings s = {"SD 'main'"};
         for (const std::string& c : registered12_5) s.push_back(c);
         return s;
     }(),
     none},
    {"SdReplyWithoutClosingQuote", component::lock, {{"SD 'main'", std::string("'12")}, {"SD 'aux'", std::string("12 'abc")}},
     nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // The quote ends an empty token before it opens the next, so "'12" splits into "" and
         // "12". In "12 'abc" the blank has already ended token 0 when the open quote is met.
         configure(h);  // token 0 is empty: no device
         h.command("instance=aux");
         h.command("index=5");  // token 0 is 12
         return noAnswer();
     },
     [] {
         strings s = {"SD 'main'", "CD '1' '1'", "SD 'aux'"};
         for (const std::string& c : registered12_5) s.push_back(c);
         return s;
     }(),
     none},

    // ----- Numbers that are not numbers.
    {"IndexNotANumber", component::lock, {}, [](recording_host& h) { h.command("instance=main"); },
     [](recording_host& h, vorn_client_callback*) {
         // "abc", an empty value and no value at all read as 0, and slot 0 registers nothing: one
         // CD for each. Digits are read up to the first other character, so "5x" is slot 5.
         h.command("index=abc");
         h.command("index=");
         h.command("index");
         h.command("index=5x");  // reads 5
         return noAnswer();
     },
     [] {
         strings s = {"CD '1' '1'", "CD '1' '1'", "CD '1' '1'"};
         for (const std::string& c : registered12_5) s.push_back(c);
         return s;
     }(),
     none},
    {"SdReplyNotANumber", component::lock, {{"SD 'main'", std::string("abc 12")}, {"SD 'aux'", std::string("12abc")}},
     nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // Token 0 alone is read: "abc 12" gives no device although a number follows, while
         // "12abc" gives 12.
         configure(h);
         h.command("instance=aux");
         h.command("index=5");
         return noAnswer();
     },
     [] {
         strings s = {"SD 'main'", "CD '1' '1'", "SD 'aux'"};
         for (const std::string& c : registered12_5) s.push_back(c);
         return s;
     }(),
     none},
    {"SlotValueNotANumber", component::lock, {}, configure,
     [](recording_host& h, vorn_client_callback*) {
         // The values read as 0, 1 and 0: a leading blank and a sign are accepted and "-0" is
         // still 0. They alternate, so each report must bring its own TP.
         h.info(12, 5, "abc");
         h.info(12, 5, "1x");
         h.info(12, 5, " -0");
         return noAnswer();
     },
     {tp("statesheet", "dest_unlocked"), tp("statesheet", "dest_locked"), tp("statesheet", "dest_unlocked")}, none},

    // ----- Values at the 32-bit limits.
    {"IndexAtAndBeyondTheLimits", component::lock, {}, [](recording_host& h) { h.command("instance=main"); },
     [](recording_host& h, vorn_client_callback*) {
         // Saturating and wrapping part ways here. Wrapped to 32 bits, 2147483648 would be
         // -2147483648 and register nothing, and -2147483649 would be 2147483647 and register.
         // Held at the limits, the first two commands register slot 2147483647, the second time
         // with the same four commands again, and the two negative ones send CD alone.
         h.command("index=2147483647");
         h.command("index=2147483648");  // saturates
         h.command("index=-2147483648");
         h.command("index=-2147483649");
         return noAnswer();
     },
     [] {
         strings s = registered("12", "2147483647");
         for (const std::string& c : registered("12", "2147483647")) s.push_back(c);
         s.push_back("CD '1' '1'");
         s.push_back("CD '1' '1'");
         return s;
     }(),
     none},
    {"SdDeviceAtAndBeyondTheLimits", component::lock,
     {{"SD 'max'", std::string("2147483647")}, {"SD 'min'", std::string("-2147483648")},
      {"SD 'over'", std::string("2147483648")}, {"SD 'under'", std::string("-2147483649")},
      {"SD 'huge'", std::string("99999999999999999999")}},
     nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // A negative device is registered like any other, unlike a negative slot: 0 alone stands
         // for no device. "huge" is 20 digits long and exceeds 64 bits too, so a wider type alone
         // would not hold it.
         for (const char* instance : {"max", "min", "over", "under", "huge"}) {
             h.command((std::string("instance=") + instance).c_str());
             h.command("index=5");
         }
         return noAnswer();
     },
     [] {
         strings s;
         const std::pair<const char*, const char*> devices[] = {{"max", "2147483647"},
                                                                {"min", "-2147483648"},
                                                                {"over", "2147483647"},
                                                                {"under", "-2147483648"},
                                                                {"huge", "2147483647"}};
         for (const auto& d : devices) {
             s.push_back(std::string("SD '") + d.first + "'");
             for (const std::string& c : registered(d.second, "5")) s.push_back(c);
         }
         return s;
     }(),
     none},
    {"SlotAtTheLimits", component::lock, {{"SD 'max'", std::string("2147483647")}},
     [](recording_host& h) {
         h.command("instance=max");
         h.command("index=2147483647");
     },
     [](recording_host& h, vorn_client_callback*) {
         h.info(INT32_MAX, INT32_MAX, "2147483648");  // saturates: locked
         // The press writes '0' because the report before it said locked; the presses in the rows
         // above follow no report and write '1'.
         h.button("1", "");
         h.info(INT32_MIN, INT32_MAX, "0");           // another device
         return noAnswer();
     },
     {tp("statesheet", "dest_locked"), "IW 2147483647 '0' 2147483647 0"}, none},

    // ----- The alarm panel example.
    {"AlarmKindsWithNullEmptyAndMiB", component::alarm, {}, nullptr,
     [](recording_host& h, vorn_client_callback* s) {
         std::string big = mib;
         // Kinds 3 and 4 are left out here and tried below through their own calls. The second
         // list also leaves out 1 and 2, whose data is a record: the bytes of a text would be
         // taken for its fields.
         for (const int32_t kind : {0, 1, 2, 5, 6, 7, 8, -1, INT32_MIN, INT32_MAX})
             EXPECT_EQ(raw(h, s, nullptr, kind), nullptr) << kind;
         for (const int32_t kind : {0, 6, 7, 8, -1, INT32_MIN, INT32_MAX})
             EXPECT_EQ(raw(h, s, &big[0], kind), nullptr) << kind;
         EXPECT_EQ(h.command(nullptr), std::nullopt);
         EXPECT_EQ(h.command(""), std::nullopt);
         EXPECT_EQ(h.command(mib.c_str()), std::nullopt);
         h.info(1, 1, mib.c_str());
         EXPECT_EQ(raw(h, s, reinterpret_cast<void*>(intptr_t(INT32_MIN)), 4), nullptr);
         return noAnswer();
     },
     {}, none},
    {"AlarmButtonWithNullIdOrMessage", component::alarm, {}, nullptr,
     [](recording_host& h, vorn_client_callback* s) {
         button_record noMessage("ActionAll", nullptr);
         noMessage.record.message = nullptr;  // not named alarm: the script's own, not an alarm control
         EXPECT_EQ(raw(h, s, noMessage.get(), 2), nullptr);
         // The message is a valid action, so it is the missing id that keeps the panel from acting
         // on it.
         button_record noId(nullptr, "alarm=ack");
         EXPECT_EQ(raw(h, s, noId.get(), 2), nullptr);
         return noAnswer();
     },
     {}, none},
    {"AlarmListNullOrEmpty", component::alarm, {{"XI", none}}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // Null, then empty, then a count: the panel asks for the list anew each time, which is
         // why XI appears three times. Both replies mean no controls, so no TP follows and the
         // count is "0".
         h.button("ActionAll", "alarm=ack");
         h.replyPrefix("XI", "");
         h.button("AckAll", nullptr);
         EXPECT_EQ(h.command("count"), std::optional<std::string>("0"));
         return noAnswer();
     },
     {"XI '1' 'alm_'", "XI '1' 'alm_'", "XI '1' 'alm_'"}, none},
    {"AlarmListOfOneMiBControl", component::alarm, {{"XI", "alm_" + mib}}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // A number as action is written to both alarm and value without asking for the state. The
         // rows with "ack" send TG first, and let the state decide whether value is set.
         h.button("ActionAll", "alarm=2");
         return noAnswer();
     },
     {"XI '1' 'alm_'", tp("alarm", "2", "alm_" + mib), tp("value", "2", "alm_" + mib)}, none},
    {"AlarmCountOfAMiBList", component::alarm, {}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         std::string list;
         while (list.size() + 6 <= mebibyte) list += "alm_1,";
         // 174762 items of 6 bytes make 1048572, and these 4 bytes fill the list to exactly 1 MiB.
         // The last item has no comma after it and is still counted, which gives 174763, far
         // beyond the 32 tokens the decoder keeps.
         list += "alm_";  // 174762 items and a last one
         h.replyPrefix("XI", list.c_str());
         return h.command("count");
     },
     {"XI '1' 'alm_'"}, std::string("174763")},
    {"AlarmStateRepliesNullEmptyMiB", component::alarm, {{"XI", std::string("alm_1")}}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // The state is what follows "=" in the reply, so the first three give none. The digits
         // are read as a number and held at the 32-bit limit.
         const std::optional<std::string> replies[] = {none, std::string(""), mib, "value=" + mibDigits};
         for (const auto& reply : replies) {
             h.replyPrefix("TG", reply ? reply->c_str() : nullptr);
             h.button("ActionAll", "alarm=ack");
         }
         return noAnswer();
     },
     [] {
         // Null, empty and a MiB without "=" read as the empty state (0:
         // untouched); a MiB of digits saturates above 5: set to 4.
         strings s;
         // All four rounds list the controls, write the action and ask for the state. The command
         // added after the loop belongs to the last round, the one whose state leads to a change.
         for (int i = 0; i < 4; ++i) {
             s.push_back("XI '1' 'alm_'");
             s.push_back(tp("alarm", "ack", "alm_1"));
             s.push_back("TG '1' 'alm_1' 'value'");
         }
         s.push_back(tp("value", "4", "alm_1"));
         return s;
     }(),
     none},
    {"AlarmRepliesNullOrOfAMiBToTheCommandsItOnlySends", component::alarm,
     {{"XI", std::string("alm_1")}, {"TP", none}, {"AS", mib}}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         h.button("ActionAll", "alarm=ack");
         h.replyPrefix("TP", mib.c_str());
         h.replyPrefix("AS", nullptr);
         // AckAll needs no message text. It writes alarm=4 where the action before it wrote
         // alarm=ack; from the TG on, the two run alike. The swapped replies to TP must not change
         // either sequence.
         h.button("AckAll", "");
         return noAnswer();
     },
     {"XI '1' 'alm_'", tp("alarm", "ack", "alm_1"), "TG '1' 'alm_1' 'value'", tp("value", "4", "alm_1"),
      "XI '1' 'alm_'", tp("alarm", "4", "alm_1"), "TG '1' 'alm_1' 'value'", tp("value", "4", "alm_1")},
     none},
    {"AlarmActionOfAMiB", component::alarm, {{"XI", std::string("alm_1")}}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // Neither a number nor "ack": the text is written to alarm in full, and there is no TG
         // and no change of value.
         h.button("ActionAll", ("alarm=" + mib).c_str());
         return noAnswer();
     },
     {"XI '1' 'alm_'", tp("alarm", mib, "alm_1")}, none},
    {"AlarmRaiseAndPressOfAMiBControl", component::alarm, {}, nullptr,
     [](recording_host& h, vorn_client_callback*) {
         // The control's name comes straight from the command or the button id, so no XI is
         // needed. Raising writes value 1 and then the alarm text. The press asks for the state,
         // gets the usual value=1 and sets value to 4 before it writes "ack".
         EXPECT_EQ(h.command(("raise=alm_" + mib).c_str()), std::nullopt);
         h.button(("alm_" + mib).c_str(), "");
         return noAnswer();
     },
     {tp("value", "1", "alm_" + mib), tp("alarm", "raised", "alm_" + mib), "TG '1' 'alm_" + mib + "' 'value'",
      tp("value", "4", "alm_" + mib), tp("alarm", "ack", "alm_" + mib)},
     none},
};

class BadInput : public ::testing::TestWithParam<row> {};

// Runs one row from creation to deletion on a host of its own, so no reply or record carries over
// from another row. The host is declared before the script is made and outlives it, because
// deleting the script still sends AS through it.
TEST_P(BadInput, HasItsOutcomeAndLeavesTheLedgerClean) {
    const row& r = GetParam();
    const module_file& module = moduleOf(r.target);
    ASSERT_NE(module.factory(), nullptr) << nameOf(r.target) << ": " << module.error();
    recording_host host;
    usualReplies(host);
    // After the usual replies and before the factory call: the script already sends commands while
    // it is being created, and those get the row's replies too.
    for (const auto& reply : r.replies) host.replyPrefix(reply.first, reply.second ? reply.second->c_str() : nullptr);
    vorn_client_callback* script = module.factory()(&host, "/panels");
    ASSERT_NE(script, nullptr);
    host.attach(script);
    // A std::function made from nullptr is empty, and calling it would throw.
    if (r.setup) r.setup(host);
    // Drops what creation and setup sent, so r.sent lists the commands of act alone.
    host.clearSent();
    const std::optional<std::string> answer = r.act(host, script);
    EXPECT_EQ(answer, r.answer);
    EXPECT_EQ(host.sent(), r.sent);
    // Checked while the script still lives: the replies have to be handed back by the time the
    // call returns, not put off until the destructor.
    EXPECT_EQ(host.outstanding(), 0u);
    delete script;
    EXPECT_EQ(host.last(), "AS");
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInput, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<row>& info) {
                             // The module comes first, as in lock_Kind1NullRecord, so a row of the
                             // other module may use the same name.
                             return std::string(nameOf(info.param.target)) + "_" + info.param.name;
                         });

// Creation itself with every reply to PS and CD null, empty or a MiB: the
// script is made, sends PS and CD, and hands back neither.
TEST(BadInputCreation, AnyReplyToTheCreationCommands) {
    for (const component c : {component::lock, component::alarm}) {
        for (const std::optional<std::string>& reply : {none, std::optional<std::string>(""),
                                                        std::optional<std::string>(mib)}) {
            recording_host host;
            // Has to be set before the factory call, which is when the commands under test are
            // sent.
            host.replyPrefix("PS", reply ? reply->c_str() : nullptr);
            host.replyPrefix("CD", reply ? reply->c_str() : nullptr);
            vorn_client_callback* script = moduleOf(c).factory()(&host, "/panels");
            ASSERT_NE(script, nullptr);
            EXPECT_EQ(host.sent().at(0), "PS '1' '/panels/p1.vorn_ui'");
            // Looked at before the deletion, so it covers creation alone. The ledger starts empty
            // because each reply gets a new host.
            EXPECT_TRUE(host.handedBack().empty());
            delete script;
        }
    }
}

// A null, empty and a 1 MiB panel directory.
TEST(BadInputCreation, AnyPanelDirectory) {
    for (const component c : {component::lock, component::alarm}) {
        // Each directory with the first command it must lead to. A slash is added between
        // directory and file name, but not for a null or empty directory: that would turn a
        // relative path into one from the root.
        const std::pair<const char*, std::string> paths[] = {
            {nullptr, "PS '1' 'p1.vorn_ui'"}, {"", "PS '1' 'p1.vorn_ui'"}, {mib.c_str(), "PS '1' '" + mib + "/p1.vorn_ui'"}};
        for (const auto& path : paths) {
            recording_host host;
            vorn_client_callback* script = moduleOf(c).factory()(&host, path.first);
            ASSERT_NE(script, nullptr);
            // The panel file is the first thing sent, so its path is checked at position 0; at
            // throws when nothing was sent, which fails the test.
            EXPECT_EQ(host.sent().at(0), path.second);
            delete script;
            EXPECT_EQ(host.last(), "AS");
        }
    }
}

// A null host: the script is made, sends nothing and answers as usual.
TEST(BadInputCreation, NullHost) {
    for (const component c : {component::lock, component::alarm}) {
        vorn_client_callback* script = moduleOf(c).factory()(nullptr, "/panels");
        ASSERT_NE(script, nullptr);
        std::string text = "instance=main";
        // Without a host the lookup has no reply, so the index command that follows finds no
        // device.
        EXPECT_EQ(script->callback(&text[0], 3), nullptr);
        std::string index = "index=5";
        EXPECT_EQ(script->callback(&index[0], 3), nullptr);
        // Takes both modules to a point where they would send something: the alarm panel acts on
        // this id, and the lock on whatever id it gets.
        button_record press("AckAll", "alarm=ack");
        EXPECT_EQ(script->callback(press.get(), 2), nullptr);
        // The destructor, which otherwise sends AS, must cope with the null host as well.
        delete script;
    }
}

// The parsers on their own at sizes no host sends: a MiB of dots keeps 32
// sub-fields, the last running to the end; a MiB of words keeps 32 tokens.
TEST(BadInputParsers, MiBOfDotsAndWords) {
    const std::string dots(mebibyte, '.');
    parsedCommand command;
    // The joined text is a temporary that is gone after this statement; the checks below read the
    // parse's own copy.
    ASSERT_TRUE(command.build((dots + "=v").c_str()));
    EXPECT_EQ(command.subCount, 32);
    EXPECT_EQ(command.hasValue, 0);
    // The text is 1048576 dots and 2 more bytes. After the 32nd dot 1048546 bytes are left, and
    // all of them, with the "=", belong to the last sub-field.
    EXPECT_EQ(std::strlen(command.subs[31]), mebibyte - 32 + 2);
    command.release();

    std::string words;
    while (words.size() < mebibyte) words += "w ";
    decodeVORNString decoder(words.c_str(), '\'');
    EXPECT_EQ(decoder.count, 32);
    // Unlike the parse above, the decoder does not put the rest into its last slot: token 31 is a
    // single word, and the words after it are dropped.
    EXPECT_STREQ(decoder.tokens[31], "w");

    const std::string unclosed = "'" + mib;
    decodeVORNString open(unclosed.c_str(), '\'');
    // The empty token before the quote counts as the first. The second runs to the end of the text
    // because no closing quote stops it, and it keeps its full length.
    EXPECT_EQ(open.count, 2);
    EXPECT_EQ(std::strlen(open.tokens[1]), mebibyte);
}

}  // namespace
