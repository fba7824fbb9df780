#pragma once

// What the generated record headers need; light enough for every header that names a record.

#include "protocol/serializer/value.h"
#include "protocol/values/given.h"
#include "protocol/values/json_fwd.h"
#include "protocol/values/ordered_map.h"
#include "protocol/values/timestamp.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace protocol {

// A new random version-4 UUID from the system's secure random source.
QUuid newUuidV4();

}  // namespace protocol
