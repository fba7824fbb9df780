#pragma once

#include "lib/delta/delta.h"

#include <QString>

#include <optional>

namespace rich_text {

std::optional<delta::Delta> htmlToDelta(const QString &html);

}  // namespace rich_text
