#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace app {

// The text form of any thrown object, as log lines and crash reports show it.
QString errorText(const std::exception_ptr &error);

// The stack trace an error carries; only the application's own failures carry one.
std::optional<QString> stackTraceOf(const std::exception_ptr &error);

// Logs `prefix` followed by the error's text, then its stack trace when it carries one.
void logFailure(const QString &prefix, const std::exception_ptr &error);

}  // namespace app
