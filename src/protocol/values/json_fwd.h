#pragma once

#include <nlohmann/json_fwd.hpp>

namespace protocol {

// JSON values of the protocol keep their object keys in insertion order.
using Json = nlohmann::ordered_json;

}  // namespace protocol
