#pragma once

// UTF-8 source text as a QString, for tests that write their samples as narrow literals.

#include <QString>

#include <string_view>

namespace test_support {

inline QString u8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace test_support
