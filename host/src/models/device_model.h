// The device model: what stands behind the panel.
//
// - An instance table maps instance names to a device number and an optional
//   second number; SD answers with them as plain decimal tokens ("12" or
//   "12 3").
// - Slots (device, index) hold value texts; a slot without a value has never
//   been set.
// - Registrations: the script's ranges of indexes per device (a new script
//   starts with none). IR without
//   'ADD' replaces the script's ranges on that device with the new one; with
//   'ADD' it adds the range to them. A range whose first index is above its
//   last covers nothing.
// - Reports: IP reports every polled slot that holds a value (to the poller,
//   registered or not), in index order; IW and a device-side change write the
//   slot and report the new value when the slot is registered. Reports wait in
//   a queue; the session delivers them after the call that caused them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn_host {

struct info_report {
    int32_t device = 0;
    int32_t index = 0;
    std::string value;
    std::string cause;  // "poll", "write", "change"
};

struct instance_entry {
    int32_t device = 0;
    std::optional<int32_t> second;
};

class device_model {
public:
    using slot_key = std::pair<int32_t, int32_t>;
    using range = std::pair<int32_t, int32_t>;

    void set_instance(const std::string& name, instance_entry entry) { instances_[name] = entry; }
    // The SD reply for name, or nothing for an unknown instance.
    std::optional<std::string> lookup(const std::string& name) const;

    void set_slot(int32_t device, int32_t index, const std::string& value) { slots_[{device, index}] = value; }
    const std::string* slot(int32_t device, int32_t index) const;

    void register_range(int32_t device, int32_t first, int32_t last, bool add);
    // Forgets every registration (they are the script's; a new one has none).
    void clear_registrations() { registrations_.clear(); }
    bool registered(int32_t device, int32_t index) const;

    // IP: queues a report for each slot in [first, last] that holds a value;
    // returns how many.
    size_t poll(int32_t device, int32_t first, int32_t last);
    // IW or a device-side change: writes the slot, queues a report when the
    // slot is registered; returns whether it did.
    bool write(int32_t device, int32_t index, const std::string& value, const std::string& cause);

    std::deque<info_report>& queue() { return queue_; }
    const std::deque<info_report>& queue() const { return queue_; }

    const std::map<std::string, instance_entry>& instances() const { return instances_; }
    const std::map<slot_key, std::string>& slots() const { return slots_; }
    const std::map<int32_t, std::vector<range>>& registrations() const { return registrations_; }

private:
    std::map<std::string, instance_entry> instances_;
    std::map<slot_key, std::string> slots_;
    std::map<int32_t, std::vector<range>> registrations_;
    std::deque<info_report> queue_;
};

}  // namespace vorn_host
