#include "models/command_effects.h"

#include "util/text_util.h"
#include "vorn_protocol.h"

namespace vorn_host {

bool reply_returns(vorn_command code) { return vorn_command_reply_comes_back(code); }

namespace {

std::string slot_name(int32_t device, int32_t index) {
    return "slot " + std::to_string(device) + "." + std::to_string(index);
}

// The control, or null with a warning naming what is absent.
control* find_control(panel_model& panels, const std::string& panel_id, const std::string& control_id,
                      command_outcome& out) {
    panel* p = panels.find(panel_id);
    if (!p) {
        out.warning = "panel " + quoted(panel_id) + " is not shown";
        return nullptr;
    }
    control* c = p->find(control_id);
    if (!c) out.warning = "panel " + quoted(panel_id) + " has no control " + quoted(control_id);
    return c;
}

}  // namespace

command_outcome carry_out(const host_command& command, panel_model& panels, device_model& devices) {
    command_outcome out;
    const auto& t = command.texts;
    const auto& n = command.numbers;
    out.must_return = reply_returns(command.code);

    switch (command.code) {
    case vorn_command_ps: {
        panel_read read = read_panel_file(t[1]);
        if (read.result == panel_read::missing) {
            out.code = command_code::no_panel_file;
            out.note = "no panel file " + t[1];
        } else if (read.result == panel_read::malformed) {
            out.code = command_code::malformed_panel_file;
            out.fatal = read.error;
        } else {
            read.content.id = t[0];
            read.content.params = t.size() > 2 ? t[2] : std::string();
            size_t count = read.content.controls.size();
            out.note = "panel " + quoted(t[0]) + " shown, " + std::to_string(count) +
                       (count == 1 ? " control" : " controls");
            panels.show(read.content);
            out.reply = t[0];
        }
        break;
    }
    case vorn_command_ce:
    case vorn_command_cd:
        if (control* c = find_control(panels, t[0], t[1], out)) c->enabled = command.code == vorn_command_ce;
        break;
    case vorn_command_tp: {
        size_t eq = t[0].find('=');
        if (control* c = find_control(panels, t[1], t[2], out)) c->set(t[0].substr(0, eq), t[0].substr(eq + 1));
        break;
    }
    case vorn_command_tg:
        if (control* c = find_control(panels, t[0], t[1], out)) {
            if (t[2] == "all") {
                std::string all;
                for (const auto& p : c->properties) all += (all.empty() ? "" : ",") + p.first + "=" + p.second;
                out.reply = all;
            } else if (const std::string* value = c->property(t[2])) {
                out.reply = t[2] + "=" + *value;
            } else {
                out.note = "control " + quoted(t[1]) + " has no property " + quoted(t[2]);
            }
        }
        break;
    case vorn_command_xi:
        if (const panel* p = panels.find(t[0])) {
            std::string ids;
            for (const auto& c : p->controls) {
                if (c.id.compare(0, t[1].size(), t[1]) == 0) ids += (ids.empty() ? "" : ",") + c.id;
            }
            out.reply = ids;
        } else {
            out.warning = "panel " + quoted(t[0]) + " is not shown";
        }
        break;
    case vorn_command_sd:
        out.reply = devices.lookup(t[0]);
        if (!out.reply) out.note = "unknown instance " + quoted(t[0]);
        break;
    case vorn_command_iw: {
        bool reported = devices.write(n[0], n[1], t[0], "write");
        out.note = slot_name(n[0], n[1]) + " = " + quoted(t[0]) +
                   (reported ? ", the device reports it" : ", not registered: no report");
        break;
    }
    case vorn_command_ir:
        devices.register_range(n[0], n[1], n[2], command.add);
        out.note = std::string(command.add ? "added" : "registered") + " device " + std::to_string(n[0]) + " " +
                   std::to_string(n[1]) + ".." + std::to_string(n[2]) + (n[1] > n[2] ? " (an empty range)" : "");
        break;
    case vorn_command_ip: {
        size_t count = devices.poll(n[0], n[1], n[2]);
        out.note = std::to_string(count) + (count == 1 ? " slot holds a value" : " slots hold a value");
        break;
    }
    case vorn_command_as:
    case vorn_command_count: break;
    }
    return out;
}

}  // namespace vorn_host
