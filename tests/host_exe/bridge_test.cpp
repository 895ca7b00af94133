// The MSVC ABI bridge (boundary/msvc_abi.h), from a MinGW program: an
// MSVC-ABI module built with clang-cl that records every call (the probe),
// and the real lock.dll, driven through the bridge's vtable and handed the
// bridge's host object.
//
//   vorn_win32_bridge_test FOLDER   (FOLDER: where the MSVC-ABI modules are)
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boundary/msvc_abi.h"
#include "check.h"
#include "msvc_probe/probe_log.h"
#include "win32_module.h"
#include "vorn_host_records.h"
#include "vorn_protocol.h"

using namespace vorn_host;
using namespace vorn_win32_test;

namespace {

// The host's side: records every call a module makes on the host object,
// answers commands from a table (replies on the C heap, owned here until
// handed back) and checks every hand-back.
struct test_host {
    struct rule {
        const char* command;  // exact, or a prefix ending in '*'
        const char* reply;
    };
    std::vector<rule> rules;
    std::string sent;        // the commands, one a line
    std::string handed_back; // the commands whose replies came back, one a line
    std::vector<std::pair<char*, std::string>> outstanding;
    int strays = 0;
    int bad_kinds = 0;
    msvc_host_object object = msvc_make_host(&test_host::on_call, this);

    explicit test_host(std::vector<rule> replies) : rules(std::move(replies)) {}
    test_host(const test_host&) = delete;
    test_host& operator=(const test_host&) = delete;
    ~test_host() {
        for (auto& o : outstanding) std::free(o.first);
    }
    msvc_object* self() { return &object.base; }

    static void* on_call(void* context, void* data, int32_t kind) noexcept {
        return static_cast<test_host*>(context)->call(data, kind);
    }
    void* call(void* data, int32_t kind) {
        if (kind == vorn_kind_command) {
            const std::string command = data != nullptr ? static_cast<const char*>(data) : "(null)";
            sent += command + "\n";
            for (const rule& r : rules) {
                const size_t n = std::strlen(r.command);
                const bool match = n > 0 && r.command[n - 1] == '*' ? command.compare(0, n - 1, r.command, n - 1) == 0
                                                                    : command == r.command;
                if (!match) continue;
                char* reply = static_cast<char*>(std::malloc(std::strlen(r.reply) + 1));
                if (reply == nullptr) return nullptr;
                std::strcpy(reply, r.reply);
                outstanding.emplace_back(reply, command);
                return reply;
            }
            return nullptr;
        }
        if (kind == vorn_kind_release) {
            for (size_t i = 0; i < outstanding.size(); ++i) {
                if (outstanding[i].first == data) {
                    handed_back += outstanding[i].second + "\n";
                    std::free(outstanding[i].first);
                    outstanding.erase(outstanding.begin() + static_cast<std::ptrdiff_t>(i));
                    return nullptr;
                }
            }
            ++strays;
            return nullptr;
        }
        ++bad_kinds;
        return nullptr;
    }
    void clear() {
        sent.clear();
        handed_back.clear();
    }
};

void* address(uintptr_t value) { return reinterpret_cast<void*>(value); }

void probe_tests(const std::string& folder) {
    win32_module module;
    const win32_module::status loaded = module.load(folder + "\\vorn_msvc_probe.dll");
    if (!check(loaded == win32_module::loaded, "probe: loads, factory found (" + module.error() + ")")) return;
    typedef vorn_probe_log*(__cdecl * log_fn)();
    typedef void(__cdecl * free_fn)(void*);
    const log_fn log_get = reinterpret_cast<log_fn>(reinterpret_cast<void*>(module.symbol("vorn_probe_log_get")));
    const free_fn probe_free = reinterpret_cast<free_fn>(reinterpret_cast<void*>(module.symbol("vorn_probe_free")));
    if (!check(log_get != nullptr && probe_free != nullptr, "probe: its record exports")) return;
    vorn_probe_log& log = *log_get();

    test_host host({{"PROBE hello", "hello back"}, {"TG *", "value=1"}});
    msvc_object* script = module.factory()(host.self(), "C:\\panels");
    if (!check(script != nullptr, "probe: the factory returns a script")) return;
    check(log.factory_host == host.self(), "probe: the factory got the host object");
    check_text(log.factory_path, "C:\\panels", "probe: the factory got the path");
    // The module called slot 1 of the host object, got the reply and handed it back.
    check_text(log.hello_text, "hello back", "probe: the host object's slot 1 answered the module");
    check_text(host.sent, "PROBE hello\n", "probe: the host saw the module's command");
    check_text(host.handed_back, "PROBE hello\n", "probe: the module handed the reply back through slot 1");

    // Slot 1 of the script: receiver, both arguments and the result, for
    // kinds the script knows and kinds it does not.
    struct call_case {
        uintptr_t data;
        int32_t kind;
    };
    const call_case calls[] = {{0x1000, vorn_kind_info}, {0, vorn_kind_command}, {0xFFFFFFF0u, -1},
                               {0x10, 8},                {0x7FFFFFFF, vorn_kind_number}, {0x2468, INT32_MIN}};
    uint32_t expected_calls = 0;
    for (const call_case& c : calls) {
        const std::string name = "probe: slot 1 with kind " + std::to_string(c.kind);
        void* result = msvc_call(script, address(c.data), c.kind);
        ++expected_calls;
        check(log.callback_self == script && log.callback_data == address(c.data) && log.callback_kind == c.kind,
              name + " reached callback(data, kind) on the script");
        check(result == vorn_probe_result(address(c.data), c.kind), name + ": its result came back");
    }
    check_number(log.callbacks, expected_calls, "probe: one callback a call, none elsewhere");
    check_number(log.destroyed, 0, "probe: slot 1 never reached the destructor");

    // A call into the script that calls back into the host (the usual road
    // of a command): the host's reply reaches the module and comes back.
    host.clear();
    char command[] = "TG '1' 'x' 'value'";
    msvc_call(script, command, vorn_probe_forward);
    check_text(host.sent, "TG '1' 'x' 'value'\n", "probe: a command from inside a call reached the host");
    check(log.forwarded_reply != nullptr, "probe: the host's reply reached the module");
    check_text(host.handed_back, "TG '1' 'x' 'value'\n", "probe: that reply came back");

    // A module that deletes the host's object reaches its slot 0, which
    // destroys nothing: the object still answers.
    msvc_call(script, nullptr, vorn_probe_delete_host);
    check_number(host.object.destroy_calls, 1, "probe: deleting the host object reached its slot 0");
    host.clear();
    msvc_call(script, command, vorn_probe_forward);
    check_text(host.sent, "TG '1' 'x' 'value'\n", "probe: the host object still works after that");

    // Slot 0 with flags 0: destroyed, not freed.
    host.clear();
    script->vtable->destroy(script, 0);
    check_number(log.destroyed, 1, "probe: slot 0 with flags 0 ran the destructor");
    check(log.destroyed_self == script, "probe: on the script");
    check_number(log.freed, 0, "probe: slot 0 with flags 0 freed nothing");
    check_text(host.sent, "AS\n", "probe: the destructor's AS reached the host");
    probe_free(script);

    // A second script deleted the way the host deletes: destroyed and freed.
    msvc_object* second = module.factory()(host.self(), "");
    if (!check(second != nullptr, "probe: a second script")) return;
    host.clear();
    msvc_delete(second);
    check(log.destroyed == 1 && log.destroyed_self == second, "probe: msvc_delete ran the destructor");
    check(log.freed == 1 && log.freed_block == second, "probe: msvc_delete freed the script's block");
    check_text(host.sent, "AS\n", "probe: AS on delete");
    check_number(host.strays, 0, "probe: every hand-back was of an outstanding reply");
    check_number(host.bad_kinds, 0, "probe: the module called the host with kinds 0 and 5 only");

    // A null host: the module is told so and sends nothing.
    msvc_object* alone = module.factory()(nullptr, nullptr);
    if (check(alone != nullptr, "probe: a script with a null host")) {
        check(log.factory_host == nullptr && log.hello_reply == nullptr, "probe: null host, no command");
        msvc_delete(alone);
    }
}

// lock.dll, the real component, on its typical road through the bridge.
void lock_tests(const std::string& folder) {
    win32_module module;
    const win32_module::status loaded = module.load(folder + "\\lock.dll");
    if (!check(loaded == win32_module::loaded, "lock: loads (" + module.error() + ")")) return;
    test_host host({{"PS *", "1"}, {"SD 'main'", "12 0"}});
    msvc_object* script = module.factory()(host.self(), "C:/panels");
    if (!check(script != nullptr, "lock: the factory returns a script")) return;
    check_text(host.sent, "PS '1' 'C:/panels/p1.vorn_ui'\nCD '1' '1'\n", "lock: created");

    struct step {
        const char* name;
        int32_t kind;
        const char* text;  // kind 3: the command; kind 1: the value; kind 2: the control id
        int32_t device;
        int32_t index;
        const char* sent;
        const char* handed_back;
    };
    const step road[] = {
        {"instance=main", vorn_kind_script, "instance=main", 0, 0, "SD 'main'\n", "SD 'main'\n"},
        {"index=5", vorn_kind_script, "index=5", 0, 0,
         "CE '1' '1'\nTP 'statesheet=enum_unknown' '1' '1'\nIR 12 5 5\nIP 12 5 5\n", ""},
        {"slot reports 0", vorn_kind_info, "0", 12, 5, "TP 'statesheet=dest_unlocked' '1' '1'\n", ""},
        {"press", vorn_kind_button, "1", 0, 0, "IW 12 '1' 5 0\n", ""},
        {"slot reports 1", vorn_kind_info, "1", 12, 5, "TP 'statesheet=dest_locked' '1' '1'\n", ""},
        {"another slot reports", vorn_kind_info, "0", 12, 6, "", ""},
        {"press again", vorn_kind_button, "1", 0, 0, "IW 12 '0' 5 0\n", ""},
        {"kind 8", 8, "", 0, 0, "", ""},
    };
    for (const step& s : road) {
        host.clear();
        void* result = nullptr;
        if (s.kind == vorn_kind_script) {
            result = msvc_call(script, const_cast<char*>(s.text), s.kind);
        } else if (s.kind == vorn_kind_info) {
            std::vector<char> block(sizeof(vorn_info_record) + std::strlen(s.text) + 1, 0);
            vorn_info_record* record = reinterpret_cast<vorn_info_record*>(block.data());
            record->device = s.device;
            record->index = s.index;
            std::strcpy(record->value, s.text);
            result = msvc_call(script, record, s.kind);
        } else if (s.kind == vorn_kind_button) {
            parsedCommand message;
            std::memset(&message, 0, sizeof message);
            message.name = "";
            message.value = "";
            for (const char*& sub : message.subs) sub = "";
            vorn_button_record record;
            std::memset(&record, 0, sizeof record);
            record.id = s.text;
            record.message = &message;
            result = msvc_call(script, &record, s.kind);
        } else {
            result = msvc_call(script, nullptr, s.kind);
        }
        const std::string name = std::string("lock: ") + s.name;
        check(result == nullptr, name + ": null result");
        check_text(host.sent, s.sent, name + ": sent");
        check_text(host.handed_back, s.handed_back, name + ": handed back");
    }
    host.clear();
    msvc_delete(script);
    check_text(host.sent, "AS\n", "lock: delete sends AS");
    check_number(host.strays, 0, "lock: every hand-back was of an outstanding reply");
    check_number(host.bad_kinds, 0, "lock: kinds 0 and 5 only");
    // The PS reply is one the script only tests: it stays with the host.
    check_number(host.outstanding.size(), 1, "lock: only the PS reply was kept by the host");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: vorn_win32_bridge_test FOLDER\n0 passed, 1 failed\n");
        return 2;
    }
    probe_tests(argv[1]);
    lock_tests(argv[1]);
    return summary();
}
