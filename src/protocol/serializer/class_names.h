#pragma once

// The serializer's tables of class names: one per module (and one for our own types), each
// mapping a bare class name to the decoder of its type. Generated from the record definitions.

#include "protocol/serializer/value.h"
#include "protocol/values/json_fwd.h"

#include <string_view>
#include <unordered_map>

namespace protocol::detail {

using Decoder = Value (*)(const Json &data);
using ClassNameTable = std::unordered_map<std::string_view, Decoder>;

const ClassNameTable &ownClassNames();
// The bare class names of one sign-in module.
const ClassNameTable &moduleClassNames(Module module);

}  // namespace protocol::detail
