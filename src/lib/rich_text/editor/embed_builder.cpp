/*
 * Picks the first non-null builder whose key equals the embed's type; with a null fallback it can
 * return null.
 */
#include "lib/rich_text/editor/embed_builder.h"

namespace rich_text {

const EmbedBuilder *findEmbedBuilder(const EmbedBuilders &builders, const EmbedBuilder *unknown,
                                     const EmbedValue &value) {
    for (const auto &builder : builders)
        if (builder && builder->key() == value.type)
            return builder.get();
    return unknown;
}

}  // namespace rich_text
