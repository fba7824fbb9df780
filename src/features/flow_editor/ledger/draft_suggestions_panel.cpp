/*
 * Lists suggested drafts, each with a button to add it, under a header with a close button.
 * Everything is built once in the constructor from the drafts and the accepted set. Clicks only go
 * out through the callbacks and leave the rows as they are, so showing a newly accepted draft
 * takes a new panel.
 */
#include "features/flow_editor/ledger/draft_suggestions_panel.h"

#include "features/flow_editor/ledger/proposition_tile.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace flow_editor::detail {

namespace {

// The light bulb before the title, in the primary colour.
class SuggestionBulb : public QWidget {
public:
    explicit SuggestionBulb(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(painter, ui::IconKind::lightbulb, QRectF(rect()), ui::themeOf(this).primary);
    }
};

}  // namespace

_DraftSuggestionsPanel::_DraftSuggestionsPanel(QList<QString> drafts, QSet<QString> acceptedDrafts,
                                               std::function<void(const QString &text)> onConfirm,
                                               std::function<void()> onConfirmAll,
                                               std::function<void()> onClose, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(6);

    auto *header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(new SuggestionBulb(this));
    auto *title = new ui::ToneLabel(QStringLiteral("建议命题"), ui::LabelTone::primary, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch();
    // True as soon as one draft is not accepted: drafts A and B with A accepted give true. With
    // both accepted, or no drafts, it stays false and confirmAll_ remains null.
    bool pending = false;
    for (const QString &draft : drafts)
        pending = pending || !acceptedDrafts.contains(draft);
    if (pending) {
        confirmAll_ = new ui::Button(QStringLiteral("全部加入"), ui::ButtonVariant::ghost, this);
        confirmAll_->setButtonSize(ui::ButtonSize::small);
        connect(confirmAll_, &QAbstractButton::clicked, this, [onConfirmAll] {
            if (onConfirmAll)
                onConfirmAll();
        });
        header->addWidget(confirmAll_);
    }
    auto *close = new LedgerGlyphButton(ui::IconKind::close, 20, this);
    close->setEmphasised(false);
    close_ = close;
    connect(close_, &QAbstractButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    header->addWidget(close_);
    column->addLayout(header);

    if (drafts.isEmpty()) {
        // The header, close button included, is already in place; returning here leaves rows_
        // empty.
        empty_ = new ui::ToneLabel(QStringLiteral("当前环节暂无可提取的结论文本"),
                                   ui::LabelTone::muted, this);
        column->addWidget(empty_);
        return;
    }
    for (const QString &draft : drafts) {
        // Acceptance goes by the exact text, so two equal drafts are always both accepted or both
        // pending.
        const bool accepted = acceptedDrafts.contains(draft);
        auto *row = new QHBoxLayout();
        row->setSpacing(8);
        auto *text = new ui::ToneLabel(
            draft, accepted ? ui::LabelTone::muted : ui::LabelTone::foreground, this);
        text->setWordWrap(true);
        if (accepted) {
            QFont struck = text->font();
            struck.setStrikeOut(true);
            text->setFont(struck);
        }
        row->addWidget(text, 1);
        auto *button =
            new ui::Button(accepted ? QStringLiteral("已加入") : QStringLiteral("加入账本"),
                           ui::ButtonVariant::ghost, this);
        button->setButtonSize(ui::ButtonSize::small);
        button->setIconKind(accepted ? ui::IconKind::check : ui::IconKind::plus);
        button->setEnabled(!accepted);
        // The lambda copies `draft`, because the loop's reference points into a parameter that is
        // gone once the constructor ends. An accepted row's button is disabled and gets no
        // handler.
        if (!accepted)
            connect(button, &QAbstractButton::clicked, this, [onConfirm, draft] {
                if (onConfirm)
                    onConfirm(draft);
            });
        // Aligned to the top, so the button stays beside the first line when a long text wraps.
        row->addWidget(button, 0, Qt::AlignTop);
        column->addLayout(row);
        // One entry per draft, in the order of `drafts`, so rows_[i] belongs to drafts[i].
        rows_.append({text, button});
    }
}

void _DraftSuggestionsPanel::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = theme.muted;
    ground.setAlphaF(0.6f);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(ground);
    // Inset by half the pen's width so the border is not cut off: in a 200 px wide panel the edges
    // run at 0.5 and 199.5, and the line fills the outermost pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace flow_editor::detail
