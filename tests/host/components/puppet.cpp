// puppet: a well-behaved raw test component that does what its scenario tells
// it: it hands the scenario every host command and echoes every notification,
// so scenarios can drive and observe the host through the real boundary.
//
// On creation it shows panel "puppet" from "{path}/puppet.vorn_ui". Script
// commands (kind 3):
//   send:TEXT   sends TEXT as a host command; a reply to TG, SD or XI is
//               copied and handed back, any other reply is left alone; the
//               reply (or null) comes back as the kind-3 result
//   diag:TEXT   writes TEXT to standard error
//   echo:TEXT   returns TEXT as the kind-3 result
//   anything else returns null
// Notifications are echoed as TP commands to control "log" of panel "puppet":
//   kind 1  TP 'info={device}.{index}={value}' 'puppet' 'log'
//   kind 2  TP 'press={id}|{name}|{value}|{hasValue}|{subCount}|{subs...}' ...
//           (sub-fields joined by ","; a null message shows as "(null)")
//   kind 4  TP 'number={n}' ...;  kinds 6 and 7: TP 'data={text}' / 'extra=...'
//   other   TP 'kind={k}' ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn_client_callback.h"
#include "vorn_factory.h"
#include "vorn_host_records.h"

namespace {

char* copy_text(const char* text) {
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

class puppet : public vorn_client_callback {
public:
    puppet(vorn_client_callback* host, const char* path) : host_(host) {
        std::string file = path && *path ? std::string(path) + "/puppet.vorn_ui" : "puppet.vorn_ui";
        send("PS 'puppet' '" + file + "'");
    }
    ~puppet() override { host_->callback(const_cast<char*>("AS"), 0); }

    void* callback(void* data, int32_t kind) override {
        switch (kind) {
        case 1: {
            auto* record = static_cast<const vorn_info_record*>(data);
            log("info=" + std::to_string(record->device) + "." + std::to_string(record->index) + "=" + record->value);
            return nullptr;
        }
        case 2: {
            auto* record = static_cast<const vorn_button_record*>(data);
            std::string text = std::string("press=") + (record->id ? record->id : "(null)") + "|";
            const parsedCommand* m = record->message;
            if (!m) {
                text += "(null)";
            } else {
                text += std::string(m->name) + "|" + m->value + "|" + std::to_string(m->hasValue) + "|" +
                        std::to_string(m->subCount) + "|";
                for (int32_t i = 0; i < m->subCount; ++i) text += (i ? "," : "") + std::string(m->subs[i]);
            }
            log(text);
            return nullptr;
        }
        case 3: return command(static_cast<const char*>(data));
        case 4: log("number=" + std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)))); return nullptr;
        case 5: std::free(data); return nullptr;
        case 6:
        case 7:
            log(std::string(kind == 6 ? "data=" : "extra=") + (data ? static_cast<const char*>(data) : "(null)"));
            return nullptr;
        default: log("kind=" + std::to_string(kind)); return nullptr;
        }
    }

private:
    void* send(const std::string& text) { return host_->callback(const_cast<char*>(text.c_str()), 0); }
    void log(const std::string& text) { send("TP '" + text + "' 'puppet' 'log'"); }

    void* command(const char* text) {
        if (!text) return nullptr;
        std::string t = text;
        if (t.rfind("send:", 0) == 0) {
            std::string cmd = t.substr(5);
            void* reply = send(cmd);
            if (!reply) return nullptr;
            char* copy = copy_text(static_cast<const char*>(reply));
            std::string name = cmd.substr(0, 2);
            if (name == "TG" || name == "SD" || name == "XI") host_->callback(reply, 5);
            return copy;
        }
        if (t.rfind("diag:", 0) == 0) {
            std::fputs(t.c_str() + 5, stderr);
            return nullptr;
        }
        if (t.rfind("echo:", 0) == 0) return copy_text(t.c_str() + 5);
        return nullptr;
    }

    vorn_client_callback* host_;
};

}  // namespace

VORN_DEFINE_FACTORY(host, path) { return new puppet(host, path); }
