#pragma once

// What the proposition ledger and the stem's proposition editor build alike: the framed column
// they fill, and the scroll that answers a focus request.

#include <QString>

#include <functional>
#include <optional>

class QVBoxLayout;
class QWidget;

namespace ui {
class FocusHighlightFrame;
}  // namespace ui

namespace flow_editor {

// Fills `view` with a focus-highlight frame, kept in `frame`, and returns the column inside it
// (no margins, 8 apart).
QVBoxLayout *framedColumn(QWidget *view, ui::FocusHighlightFrame *&frame);

// A view asked to take the focus scrolls into the pane around it after the frame (220 ms,
// ease-out cubic, its top at 8 % of the visible height), once for each request, then reports the
// request taken.
// Nothing happens when `requestKey` is the last key served; else it becomes the last one.
void scrollForFocusRequest(QWidget *view, std::optional<QString> &lastRequestKey,
                           const QString &requestKey, std::function<void()> taken);

}  // namespace flow_editor
