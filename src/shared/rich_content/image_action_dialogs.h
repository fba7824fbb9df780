#pragma once

// The menu a tap on an image opens, and the dialog that resizes the image while its sliders
// move.

#include "lib/ui/icons.h"

#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace ui {
class Pressable;
}

namespace rich_content {

// The image's menu: resize, copy, remove, save and zoom, in that order; a read-only editor
// offers copy, save and zoom only. Choosing an entry closes the menu, then runs its action on a
// later turn of the event loop; remove asks first. Completes when the menu closes.
QCoro::Task<void> showQuillImageOptionsMenu(QWidget *context, std::function<void()> onCopy,
                                            std::function<void()> onRemove,
                                            std::function<void()> onResize,
                                            std::function<void()> onSave,
                                            std::function<void()> onZoom, bool readOnly);

// Two sliders, width from 60 to the screen's width and height from 60 to its height, that call
// onApply at every move; "恢复自适应" calls onReset and closes. Without a current width the
// width starts at the screen's, without a current height the height at half the screen's.
// screenSize: none for the screen the context is on. Completes when the dialog closes.
QCoro::Task<void> showQuillImageResizeDialog(QWidget *context, std::optional<double> currentWidth,
                                             std::optional<double> currentHeight,
                                             std::function<void()> onReset,
                                             std::function<void(double, double)> onApply,
                                             std::optional<QSize> screenSize = std::nullopt);

namespace detail {
// A row of an action menu: an icon and a label; a destructive entry's icon in the error colour.
ui::Pressable *makeMenuEntry(const QString &text, ui::IconKind icon, bool destructive);
}  // namespace detail

}  // namespace rich_content
