/*
 * Copies a device model into one JSON object, building an array each for its instances, slots and
 * registrations, so the result can outlive the model.
 */
#include "reports/device_json.h"

namespace vorn_host {

nlohmann::ordered_json device_json(const device_model& devices, unset_second unset) {
    using json = nlohmann::ordered_json;
    json instances = json::array();
    for (const auto& i : devices.instances()) {
        json one = {{"name", i.first}, {"device", i.second.device}};
        // Asks whether a second number is there, not what it is: a 0 is still written.
        if (i.second.second) {
            one["second"] = *i.second.second;
        } else if (unset == unset_second::null) {
            one["second"] = nullptr;
        }
        instances.push_back(one);
    }
    json slots = json::array();
    for (const auto& s : devices.slots()) {
        slots.push_back(json{{"device", s.first.first},
                             {"index", s.first.second},
                             {"value", s.second},
                             {"registered", devices.registered(s.first.first, s.first.second)}});
    }
    json ranges = json::array();
    for (const auto& r : devices.registrations()) {
        // Flattens the ranges: a device with the ranges 0 to 3 and 8 to 9 gives two entries, each
        // naming the device.
        for (const auto& one : r.second) ranges.push_back(json{{"device", r.first}, {"first", one.first}, {"last", one.second}});
    }
    return json{{"instances", instances}, {"slots", slots}, {"registrations", ranges}};
}

}  // namespace vorn_host
