#pragma once

// Reports the exception being handled without showing it; for the versions sources only.

#include "services/core/errors/error_handler.h"

#include <QString>

#include <exception>
#include <optional>

namespace authoring::detail {

inline void reportSilently(const QString &tag) {
    app::ErrorHandler::handle(std::current_exception(), std::nullopt, tag, nullptr,
                              app::ErrorDisplayMode::silent);
}

}  // namespace authoring::detail
