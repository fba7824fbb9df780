#pragma once

// The "style" attribute of image embeds holds the image's size. It is written in one fixed form
// and read in two ways: the standard image view reads it as CSS declarations, the stored-image
// and pending-media views look for a property pattern. Both readings stay, since documents
// written by older clients are read by both.

#include <QString>

#include <optional>

namespace rich_content {

// "width: W; height: H;" with both numbers rounded to whole logical pixels.
QString buildFixedSizeStyle(double width, double height);

// The first "<name>: <digits and dots>" anywhere in `style` (case-sensitive, not anchored, so
// "max-width: 100" answers "width"); none when there is no match or the digits do not read as a
// number.
std::optional<double> parseStyleValue(const QString &style, const QString &name);

struct CssImageSize {
    std::optional<double> width;
    std::optional<double> height;
    friend bool operator==(const CssImageSize &, const CssImageSize &) = default;
};

// `style` read as CSS declarations: pieces between ";" that split at ":" into exactly two parts,
// trimmed, the later of two equal names winning. A value that is not a plain number ("300px")
// counts as absent.
CssImageSize readCssImageSize(const QString &style);

}  // namespace rich_content
