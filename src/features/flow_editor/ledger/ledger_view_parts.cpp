/*
 * Gives a view a highlight frame with an 8 px spaced column inside, and scrolls a view into sight
 * once for each change of focus request key.
 */
#include "features/flow_editor/ledger/ledger_view_parts.h"

#include "lib/ui/after_frame.h"
#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/scroll_into_view.h"

#include <QEasingCurve>
#include <QVBoxLayout>
#include <QWidget>

namespace flow_editor {

QVBoxLayout *framedColumn(QWidget *view, ui::FocusHighlightFrame *&frame) {
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    frame = new ui::FocusHighlightFrame(new QWidget(), {}, view);
    outer->addWidget(frame->content());
    auto *column = new QVBoxLayout(frame->content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

void scrollForFocusRequest(QWidget *view, std::optional<QString> &lastRequestKey,
                           const QString &requestKey, std::function<void()> taken) {
    // An empty optional equals no key, so the first request passes. The key is stored before the
    // scroll is queued, so a repeated call with it queues no second one.
    if (lastRequestKey == requestKey)
        return;
    lastRequestKey = requestKey;
    ui::afterFrame(view, [view, taken = std::move(taken)] {
        ui::scrollIntoViewThen(view, 220, QEasingCurve::OutCubic, 0.08, view, taken);
    });
}

}  // namespace flow_editor
