#include "features/learning/views/view_parts.h"

#include "features/learning/views/learning_content_view.h"
#include "features/learning/views/mode_selection_view.h"
#include "features/learning/widget_learning_view_context.h"
#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace learning::detail {

RoundedBox::RoundedBox(Clip clip, QWidget *parent)
    : QWidget(parent)
    , clip_(clip) {}

void RoundedBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Theme &theme = ui::themeOf(this);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(clip_ == Clip::rounded ? QBrush(theme.background) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void RoundedBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (clip_ != Clip::rounded)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

RoundedBox *roundedBox(QWidget *content, QWidget *parent) {
    auto *box = new RoundedBox(RoundedBox::Clip::none, parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(ui::space::lg, ui::space::md, ui::space::lg, ui::space::md);
    column->addWidget(content);
    return box;
}

QWidget *centredRow(QWidget *widget, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(widget);
    layout->addStretch(1);
    return row;
}

void keepFocus(QWidget *leaving, QWidget *keeper) {
    QWidget *focused = QApplication::focusWidget();
    if (leaving && focused && (focused == leaving || leaving->isAncestorOf(focused)))
        keeper->setFocus(Qt::OtherFocusReason);
}

namespace {

// The view that stands for the pressed control: the content view or the mode choice, which
// outlive the state changes an operation publishes. The control itself may be replaced meanwhile
// (the evaluation buttons give way to "下一题" once a draft is kept), and the dialog or toast the
// operation ends with would then be dropped as if the page had gone.
QWidget *operationViewOf(QWidget *pressed) {
    for (QWidget *widget = pressed; widget; widget = widget->parentWidget())
        if (qobject_cast<LearningContentView *>(widget) ||
            qobject_cast<ModeSelectionView *>(widget))
            return widget;
    return pressed;
}

}  // namespace

void runLearningOperation(QWidget *pressed, const LearningOperation &operation) {
    QWidget *view = pressed ? operationViewOf(pressed) : nullptr;
    if (!view)
        return;
    std::shared_ptr<state::Container> container;
    try {
        container = state::Container::of(view);
    } catch (const std::exception &) {
        return;
    }
    learner::LearningPageNotifier &notifier = container->notifier(learner::learningPageProvider);
    auto context = std::make_shared<WidgetLearningViewContext>(view);
    // Held by the application, not the view: the work goes on when the view is replaced.
    QCoro::connect(operation(notifier, std::move(context)), QCoreApplication::instance(), [] {});
}

void onPressRun(ui::Button *button, LearningOperation operation) {
    QObject::connect(
        button, &QAbstractButton::clicked, button,
        [button, operation = std::move(operation)] { runLearningOperation(button, operation); });
}

}  // namespace learning::detail
