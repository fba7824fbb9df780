#include "lib/rich_text/html_to_delta.h"

namespace rich_text {

std::optional<delta::Delta> htmlToDelta(const QString &) {
    return std::nullopt;
}

}  // namespace rich_text
