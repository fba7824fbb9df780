#pragma once

// The theme a painted embed takes: that of the widget it is painted on. A painted rich text (a
// flow canvas card's texts) lays out in an editor outside any window, so the editor's own theme
// is the default light one; the widget painted on carries the window's theme.

class QPainter;
class QWidget;

namespace ui {
struct Theme;
}  // namespace ui

namespace rich_content {

// The painter's widget's theme; when it paints no widget, that of `fallback`.
const ui::Theme &paintedEmbedTheme(const QPainter &painter, const QWidget *fallback);

}  // namespace rich_content
