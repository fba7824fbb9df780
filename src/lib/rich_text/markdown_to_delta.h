#pragma once

#include "lib/delta/delta.h"

#include <QString>

#include <optional>

namespace rich_text {

std::optional<delta::Delta> markdownToDelta(const QString &markdown);

}  // namespace rich_text
