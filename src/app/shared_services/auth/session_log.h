#pragma once

#include <QString>

#include <exception>

namespace app {

// Logs `prefix` followed by the error's text, then its stack trace when it carries one.
void logFailure(const QString &prefix, const std::exception_ptr &error);

}  // namespace app
