/*
 * Keeps instances, slot values, registered ranges and the queue of reports waiting for delivery.
 * Writes and polls both change or read the slots first and then append to the one queue, so
 * reports stay in the order in which they were caused. Each report holds its own copy of the
 * value, and a later write doesn't alter it.
 */
#include "models/device_model.h"

namespace vorn_host {

std::optional<std::string> device_model::lookup(const std::string& name) const {
    auto found = instances_.find(name);
    if (found == instances_.end()) return std::nullopt;
    std::string reply = std::to_string(found->second.device);
    if (found->second.second) reply += " " + std::to_string(*found->second.second);
    return reply;
}

const std::string* device_model::slot(int32_t device, int32_t index) const {
    auto found = slots_.find({device, index});
    return found == slots_.end() ? nullptr : &found->second;
}

void device_model::register_range(int32_t device, int32_t first, int32_t last, bool add) {
    auto& ranges = registrations_[device];
    if (!add) ranges.clear();
    if (first <= last) ranges.emplace_back(first, last);
    // Keeps registrations() free of devices without ranges: an empty range without 'ADD' removes
    // the device's entry altogether.
    if (ranges.empty()) registrations_.erase(device);
}

bool device_model::registered(int32_t device, int32_t index) const {
    auto found = registrations_.find(device);
    if (found == registrations_.end()) return false;
    for (const auto& r : found->second) {
        if (index >= r.first && index <= r.second) return true;
    }
    return false;
}

size_t device_model::poll(int32_t device, int32_t first, int32_t last) {
    if (first > last) return 0;
    size_t count = 0;
    // Keys sort by device, then index, so the matching slots lie side by side and the walk can
    // stop at the first one outside.
    for (auto it = slots_.lower_bound({device, first}); it != slots_.end() && it->first.first == device &&
                                                         it->first.second <= last;
         ++it) {
        queue_.push_back({device, it->first.second, it->second, "poll"});
        ++count;
    }
    return count;
}

bool device_model::write(int32_t device, int32_t index, const std::string& value, const std::string& cause) {
    // Stored before the registration check, so a later poll finds the value even when no report
    // goes out now.
    slots_[{device, index}] = value;
    if (!registered(device, index)) return false;
    queue_.push_back({device, index, value, cause});
    return true;
}

}  // namespace vorn_host
