// The device model as JSON, for the JSON report's "devices" objects and the
// live panel's state: its instances, its slots and the script's
// registrations, in the model's order.
#pragma once

#include <nlohmann/json.hpp>

#include "models/device_model.h"

namespace vorn_host {

// An instance without a second number: its "second" left out (the JSON
// report) or null (the live panel's state, whose objects keep one shape).
enum class unset_second { omitted, null };

// {"instances": [{"name", "device", "second"}], "slots": [{"device",
// "index", "value", "registered"}], "registrations": [{"device", "first",
// "last"}]}
nlohmann::ordered_json device_json(const device_model& devices, unset_second unset);

}  // namespace vorn_host
