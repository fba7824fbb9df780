#pragma once

// The scheme of a stored-media reference; for media_source.cpp and media_embed_builders.cpp only.

#include <QString>

namespace rich_content::detail {

inline const QString cosScheme = QStringLiteral("cos://");

}  // namespace rich_content::detail
