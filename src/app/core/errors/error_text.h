#pragma once

#include <QString>

#include <exception>

namespace app {

// The text form of any thrown object, as log lines and crash reports show it.
QString errorText(const std::exception_ptr &error);

}  // namespace app
