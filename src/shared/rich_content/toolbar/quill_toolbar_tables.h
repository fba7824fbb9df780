#pragma once

// The fixed pieces every rich-text toolbar shares: the font size menu, the font style builder
// given to every editor and read-only view (so fonts look the same everywhere), the colours of
// toolbar buttons, and inserting a character at the caret.

#include "lib/delta/delta.h"
#include "lib/rich_text/editor/editor_config.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace rich_text {
class Controller;
}

namespace ui {
struct Theme;
}

namespace rich_content {

// Menu label and the "size" value it writes, in menu order.
using QuillFontSizeItems = std::vector<std::pair<QString, QString>>;

// The thirteen sizes of the font size menu; a new list on each call.
QuillFontSizeItems buildQuillFontSizeItems();

// The "size" attribute a menu value writes: null (clear, body text) for "0", else the value.
delta::Json quillFontSizeAttribute(const QString &value);

// Which column of the font family groups is the family; the others become fallbacks.
// (Not `linux`: GNU mode predefines it as a macro.)
enum class FontPlatform { windows, mac, linuxDesktop };

// The platform this build runs on.
FontPlatform currentFontPlatform();

// The font of a "font" attribute on a given platform; none when the attribute changes nothing.
std::optional<rich_text::FontStyle>
quillFontStyleFor(FontPlatform platform, const std::string &attribute, const delta::Json &value);

// The style builder of every editor and read-only view: quillFontStyleFor on this platform.
std::optional<rich_text::FontStyle> quillFontStyleBuilder(const std::string &attribute,
                                                          const delta::Json &value);

// Colours of a toolbar's icon buttons. A selected (toggled-on) button is filled.
struct QuillToolbarIconTheme {
    QColor selectedFill;
    QColor selectedIcon;
    QColor unselectedFill;  // transparent: no fill
    QColor unselectedIcon;

    friend bool operator==(const QuillToolbarIconTheme &, const QuillToolbarIconTheme &) = default;
};

QuillToolbarIconTheme buildQuillToolbarIconTheme(const ui::Theme &theme);
// From the theme of the window the widget sits in.
QuillToolbarIconTheme buildQuillToolbarIconTheme(const QWidget *context);

// Replaces the selection by `text` (at the end of the text when there is no selection) and puts
// a collapsed caret after it. One undo step.
void insertTextAtQuillCursor(rich_text::Controller &controller, const QString &text);

}  // namespace rich_content
