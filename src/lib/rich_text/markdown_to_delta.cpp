#include "lib/rich_text/markdown_to_delta.h"

namespace rich_text {

std::optional<delta::Delta> markdownToDelta(const QString &) {
    return std::nullopt;
}

}  // namespace rich_text
