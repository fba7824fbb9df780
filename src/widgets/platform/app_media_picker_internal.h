#pragma once

// How a picked file's MIME type is chosen; for the picker and its tests.

#include <QByteArray>
#include <QString>

namespace app::detail {

// The MIME type by a signature at the start of the first 12 bytes (PNG, JPEG, GIF, TIFF or
// PDF), else by the name's extension, else image/jpeg (or video/mp4 for a video).
QString resolveMime(const QString &name, const QByteArray &bytes, bool isVideo);

}  // namespace app::detail
