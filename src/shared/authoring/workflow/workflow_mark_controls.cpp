/*
 * Connects a flag button and a remark field to the providers that hold a node's marks. Both work
 * in a loop: a user's action goes to the provider's notifier, and refresh(), which watches the
 * provider, brings the resulting state back to the control. Neither control sets its own state
 * when the user acts, so the provider remains the one source of what is shown.
 */
#include "shared/authoring/workflow/workflow_mark_controls.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"
#include "shared/authoring/workflow/remark_input_field.h"
#include "shared/authoring/workflow/workflow_marks.h"

#include <QCoro/QCoroTask>
#include <QPainter>
#include <QVBoxLayout>

namespace authoring {

// consumer_ is declared after tooltip_, so the tooltip exists before the callback that uses it,
// and the consumer is destroyed first.
WorkflowFlagButton::WorkflowFlagButton(std::int64_t spectrumId, QUuid nodeId, QWidget *parent)
    : ui::IconButton(ui::IconKind::flag, ui::ButtonVariant::outline, parent)
    , spectrumId_(spectrumId)
    , nodeId_(nodeId)
    , tooltip_(ui::Tooltip::attach(this, flagNodeTooltip))
    , consumer_(this, [this] { refresh(); }) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        auto toggle =
            consumer_.container().notifier(workflowFlagsProvider(spectrumId_)).toggle(nodeId_);
        // Nothing waits for the toggle, hence the empty callback; the new state arrives through
        // refresh().
        QCoro::connect(std::move(toggle), this, [] {});
    });
}

void WorkflowFlagButton::showEvent(QShowEvent *event) {
    // The container is the parent's: found once the control is placed and shown.
    refresh();
    ui::IconButton::showEvent(event);
}

void WorkflowFlagButton::refresh() {
    const auto &flags = consumer_.watch(workflowFlagsProvider(spectrumId_));
    // Flags without a value count as not flagged. The lookup needs workflowNodeKey because the set
    // holds text, not QUuid values.
    const bool flagged = flags.hasValue() && flags.value()->contains(workflowNodeKey(nodeId_));
    tooltip_->setText(flagged ? unflagNodeTooltip : flagNodeTooltip);
    setAccessibleName(tooltip_->text());
    // Only the icon colour depends on the flag, so a repaint is requested just when it changes.
    if (flagged != flagged_) {
        flagged_ = flagged;
        update();
    }
}

QColor WorkflowFlagButton::iconColor() const {
    const ui::Theme &theme = ui::themeOf(this);
    return flagged_ ? theme.destructive : theme.mutedForeground;
}

// Paints the whole button without calling the base class, so that the icon can take its colour
// from iconColor().
void WorkflowFlagButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors();
    // The inset of half a pixel puts the centre of the 1-pixel border on pixel centres, which
    // keeps straight edges sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(c.border.alpha() ? QPen(c.border, 1) : Qt::NoPen);
    painter.setBrush(c.ground);
    painter.drawRoundedRect(box, ui::metrics::radius, ui::metrics::radius);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()), ui::metrics::radius, ui::themeOf(this));
    // Centres the icon: a width of 36 and an icon size of 16 would put its left edge at 10.
    const qreal size = ui::metrics::iconSize;
    ui::paintIcon(painter, ui::IconKind::flag,
                  QRectF((width() - size) / 2.0, (height() - size) / 2.0, size, size), iconColor());
}

WorkflowRemarkField::WorkflowRemarkField(std::int64_t spectrumId, QUuid nodeId, QWidget *parent)
    : QWidget(parent)
    , spectrumId_(spectrumId)
    , nodeId_(nodeId)
    , input_(new RemarkInputField(
          std::nullopt, [this](const QString &text) { store(text); }, this))
    , consumer_(this, [this] { refresh(); }) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(input_);
    setFocusProxy(input_);
}

// Refreshes before the base class handles the event, for the same reason as in WorkflowFlagButton.
void WorkflowRemarkField::showEvent(QShowEvent *event) {
    refresh();
    QWidget::showEvent(event);
}

// Runs for edits made in the field only; setRemark in refresh() does not trigger it, so showing a
// stored remark never writes it back. Empty text is passed on as an absent remark.
void WorkflowRemarkField::store(const QString &text) {
    std::optional<QString> remark;
    if (!text.isEmpty())
        remark = text;
    auto write = consumer_.container()
                     .notifier(workflowRemarksProvider(spectrumId_))
                     .setRemark(nodeId_, std::move(remark));
    QCoro::connect(std::move(write), this, [] {});
}

void WorkflowRemarkField::refresh() {
    const auto &remarks = consumer_.watch(workflowRemarksProvider(spectrumId_));
    std::optional<QString> remark;
    if (remarks.hasValue()) {
        const auto found = remarks.value()->constFind(workflowNodeKey(nodeId_));
        if (found != remarks.value()->cend())
            remark = *found;
    }
    // Also reached with no remark, which empties the field when the remark is gone or the remarks
    // have no value yet. After the user's own edit the field already shows the stored text, so the
    // caret stays.
    input_->setRemark(remark);
}

}  // namespace authoring
