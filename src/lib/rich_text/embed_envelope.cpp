/*
 * Reduces an insert value to one type and its data, looking a single level into a custom envelope
 * and giving an empty type for plain text.
 */
#include "lib/rich_text/embed_envelope.h"

#include "lib/rich_text/json_text.h"

namespace rich_text {

using delta::Json;

namespace {

bool isOneEntryObject(const Json &value) {
    return value.is_object() && value.size() == 1;
}

}  // namespace

EmbedValue openEmbed(const Json &insertValue) {
    if (!isOneEntryObject(insertValue))
        return {};
    const auto entry = insertValue.begin();
    if (entry.key() == "custom") {
        if (entry.value().is_string()) {
            if (auto inner = parseJson(entry.value().get<std::string>());
                inner && isOneEntryObject(*inner))
                return {inner->begin().key(), inner->begin().value()};
        } else if (isOneEntryObject(entry.value())) {
            return {entry.value().begin().key(), entry.value().begin().value()};
        }
    }
    // Also reached when the inner text fails to parse or holds several entries; the type then
    // stays "custom".
    return {entry.key(), entry.value()};
}

}  // namespace rich_text
