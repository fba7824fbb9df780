#pragma once

// The MIME type of file content by the signature at its start.

#include <QByteArray>
#include <QString>

#include <optional>

namespace app {

// Looks at the first 12 bytes only: PNG, JPEG, GIF, TIFF or PDF; none for anything else.
std::optional<QString> mimeTypeBySignature(const QByteArray &bytes);

}  // namespace app
