/*
 * Previews a map's learning order in a dialog. showLearningPathDialog computes the whole step list
 * from the index up front and hands it to a builder, which wraps a LearningPathListView in a
 * fixed-size body with a closing button. The list view owns the steps from then on and turns them
 * into rows in batches: the first while it is constructed, the next when scrolling nears the end
 * of the rows made. Each row takes its own copy of its step, so the index is not read again once
 * the list is computed.
 */
#include "features/mindmap_editor/widgets/drawer/learning_path_dialog.h"

#include "features/mindmap_editor/widgets/fixed_width_dialog.h"
#include "lib/ui/badge.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace mindmap_editor {

namespace {

constexpr int kBodyWidth = 400;
constexpr int kBodyHeight = 500;
constexpr int kBadgeSize = 24;

// The step's position in a filled circle.
class PositionBadge : public QWidget {
public:
    PositionBadge(int position, QWidget *parent)
        : QWidget(parent)
        , text_(QString::number(position)) {
        setFixedSize(kBadgeSize, kBadgeSize);
        setAccessibleName(text_);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.secondary);
        // The half-pixel inset on each side leaves a 23-pixel circle in the 24-pixel box, so the
        // smoothed edge is not cut off at the widget's bounds.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Three digits still fit: the font shrinks with the count's length.
        painter.setFont(ui::withPixelSize(font(), text_.size() > 2 ? 9 : 11, true));
        painter.setPen(theme.secondaryForeground);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

QLabel *mutedLabel(const QString &text, int pixelSize, QWidget *parent = nullptr) {
    QLabel *label = ui::plainLabel(text, parent);
    label->setFont(ui::withPixelSize(label->font(), pixelSize));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The builder is taken by value so that it lives in the coroutine's frame; the caller returns
// while the dialog is still open.
QCoro::Task<> openDialog(QWidget *context, app::DialogBuilder build) {
    auto shown = app::showAppDialog(context, std::move(build));
    co_await std::move(shown);
}

}  // namespace

namespace detail {

_LearningPathItem::_LearningPathItem(int position, authoring::LearningPathNode step,
                                     QWidget *parent)
    : QWidget(parent)
    , position_(position)
    , step_(std::move(step)) {
    setObjectName(QStringLiteral("LearningPathItem"));
    // The parameter has been moved from by now, so the body reads step_. A step without a node
    // still gets a row, with an empty title and no chip.
    title_ = new mindmap::TitleDeltaRenderer(step_.node ? step_.node->title : QString(),
                                             mindmap::TitleRendererOptions{.maxLines = 1});
    // Ignored drops the title's own width wish: a long title takes what badge and chip leave over
    // and cannot widen the row, which matters in a list without a horizontal scroll bar.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *text = new QVBoxLayout();
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(title_);
    if (step_.depth > 0) {
        depth_ = mutedLabel(QStringLiteral("深度: %1").arg(step_.depth), 12);
        text->addWidget(depth_);
    }
    const qsizetype problems = step_.node ? step_.node->problems.size() : 0;
    if (problems > 0)
        chip_ = new ui::Badge(QStringLiteral("%1 题").arg(problems), ui::BadgeVariant::secondary);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ui::space::xs, ui::space::xs, ui::space::xs, ui::space::xs);
    row->setSpacing(ui::space::md);
    row->addWidget(new PositionBadge(position_, this), 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    if (chip_)
        row->addWidget(chip_, 0, Qt::AlignVCenter);
}

}  // namespace detail

LearningPathListView::LearningPathListView(QList<authoring::LearningPathNode> path, QWidget *parent)
    : QWidget(parent)
    , path_(std::move(path)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::sm);
    // The early return leaves header_, scroll_ and rows_ null, which is why items() checks rows_
    // first.
    if (path_.isEmpty()) {
        QLabel *empty = mutedLabel(QStringLiteral("暂无学习路径"), 14);
        empty->setObjectName(QStringLiteral("LearningPathEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty, 1);
        return;
    }
    header_ =
        mutedLabel(QStringLiteral("共 %1 个节点（后序遍历，跳过重复）").arg(path_.size()), 12);
    column->addWidget(header_);

    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(2);
    // The stretch must stay the last entry: it keeps a short list at the top, and appendBatch
    // inserts in front of it.
    rows_->addStretch();
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(list);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    appendBatch();
    // The next rows are made when the end of those made comes near.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // One viewport height before the end is near enough: with a maximum of 3000 and a viewport
        // of 450 pixels, rows are added from 2550 on.
        const QScrollBar *bar = scroll_->verticalScrollBar();
        if (made_ < path_.size() && value >= bar->maximum() - scroll_->viewport()->height())
            appendBatch();
    });
}

QList<QWidget *> LearningPathListView::items() const {
    QList<QWidget *> made;
    if (!rows_)
        return made;
    // The closing stretch has no widget, so the cast yields null for it and it is skipped.
    for (int i = 0; i < rows_->count(); ++i)
        if (auto *item = qobject_cast<detail::_LearningPathItem *>(rows_->itemAt(i)->widget()))
            made.append(item);
    return made;
}

// Continues at made_, which counts the finished rows and is also the index of the next step. For
// 250 steps, successive calls make rows 1 to 100, 101 to 200 and 201 to 250; a further call would
// add nothing.
void LearningPathListView::appendBatch() {
    const int end = std::min<int>(int(path_.size()), made_ + rowsPerBatch);
    for (; made_ < end; ++made_)
        rows_->insertWidget(rows_->count() - 1,
                            new detail::_LearningPathItem(made_ + 1, path_[made_]));
}

void showLearningPathDialog(QWidget *context, const mindmap::MindmapIndex &index) {
    auto path = std::make_shared<QList<authoring::LearningPathNode>>(
        authoring::generateLearningPath(index));
    const app::DialogBuilder build = [path](QWidget *window) -> ui::Overlay * {
        auto *body = new QWidget;
        body->setFixedSize(kBodyWidth, kBodyHeight);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        // The list is moved out of the shared copy, so the builder can deliver the steps for one
        // run only.
        column->addWidget(new LearningPathListView(std::move(*path)));
        auto *dialog = new FixedWidthDialog(window, QStringLiteral("学习路径预览"), body,
                                            kBodyWidth + 2 * ui::space::xxl);
        dialog->setObjectName(QStringLiteral("LearningPathDialog"));
        dialog->addAction(QStringLiteral("关闭"), ui::ButtonVariant::outline);
        return dialog;
    };
    QCoro::connect(openDialog(context, build), context, [] {});
}

}  // namespace mindmap_editor
