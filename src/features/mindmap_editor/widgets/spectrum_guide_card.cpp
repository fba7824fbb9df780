/*
 * Paints a short guide on how to build a mindmap, as a card with a button that adds the first node
 * and as a dialog without it. Both use the same copy widget, which stacks a heading and sentences
 * that wrap themselves between characters. The card's button follows the edit state: it starts
 * disabled, refresh() enables it while that state has data, and a click checks again before the
 * sheet opens.
 */
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"

#include "features/mindmap_editor/widgets/mindmap_tool_buttons.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "widgets/shared/app_dialogs.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace mindmap_editor {

namespace detail {

namespace {

constexpr int pairGap = 14;
constexpr int sentenceGap = 4;

// A sentence at line height 1.55, its runs of spaces kept, wrapped between any two characters
// (the text is Chinese) to the width it is given.
class GuideSentence : public QWidget {
public:
    explicit GuideSentence(const QString &text)
        : text_(text) {
        QFont small = font();
        small.setPixelSize(13);
        setFont(small);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // Layout and painting both go through lines() and lineHeight(), so the height asked for is the
    // height painted. Three rows of 28 pixels ask for 84.
    int heightForWidth(int width) const override { return int(lines(width).size()) * lineHeight(); }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text_), lineHeight()};
    }
    // A minimum width of zero lets the layout make the sentence narrower than its single-line size
    // hint, which is what causes it to wrap.
    QSize minimumSizeHint() const override { return {0, lineHeight()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(ui::themeOf(this).foreground);
        const int line = lineHeight();
        int y = 0;
        for (const QString &part : lines(width())) {
            painter.drawText(QRect(0, y, width(), line), Qt::AlignVCenter | Qt::AlignLeft, part);
            y += line;
        }
    }
    void changeEvent(QEvent *event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            updateGeometry();
    }

private:
    // Rounded to whole pixels: a font height of 18 gives 27.9 and so 28.
    int lineHeight() const { return int(std::lround(fontMetrics().height() * 1.55)); }
    QStringList lines(int width) const {
        const QFontMetrics metrics = fontMetrics();
        QStringList result;
        QString current;
        for (const QChar c : text_) {
            // The row with the next character added is measured as a whole. If characters are 13
            // wide and the width is 40, three fit (39) and the fourth (52) starts a new row. An
            // empty row takes its character in any case, so a very narrow widget gets one
            // character per row and no blank rows.
            if (!current.isEmpty() && metrics.horizontalAdvance(current + c) > std::max(width, 1)) {
                result.push_back(current);
                current.clear();
            }
            current += c;
        }
        // The last row is still open here; an empty text yields no rows and a height of zero.
        if (!current.isEmpty())
            result.push_back(current);
        return result;
    }

    QString text_;
};

}  // namespace

QString _SpectrumGuideCopy::heading() {
    return QStringLiteral("从一道题开始");
}

QStringList _SpectrumGuideCopy::sentences() {
    return {QStringLiteral("把你要教的内容拆成一个个由  题型节点、精讲节点  构成的独立的模块。"),
            QStringLiteral("然后用父子关系把它们拼成一棵树：上层是总纲，往下越来越细。"),
            QStringLiteral("学生会沿着这棵树走，遇到不懂的就往下钻。"),
            QStringLiteral("你的树结构越清晰，学生的路径就越高效。"),
            QStringLiteral("请善用视频插入功能，如若过度依赖视频讲述而非节点拆分，"
                           "您将无法发挥出软件的全部威力。"),
            QStringLiteral("因此，我们建议您用短视频替代长视频。")};
}

_SpectrumGuideCopy::_SpectrumGuideCopy(QWidget *action, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = ui::plainLabel(heading());
    QFont large = title->font();
    large.setPixelSize(18);
    large.setWeight(QFont::Bold);
    title->setFont(large);
    column->addWidget(title);
    const QStringList all = sentences();
    for (int i = 0; i < all.size(); ++i) {
        // The sentences read as pairs: indexes 0, 2 and 4 get the wide gap of 14 above them, 1, 3
        // and 5 the narrow gap of 4.
        column->addSpacing(i % 2 == 0 ? pairGap : sentenceGap);
        column->addWidget(new GuideSentence(all[i]));
    }
    if (action) {
        column->addSpacing(pairGap + 4);
        column->addWidget(action, 0, Qt::AlignLeft);
    }
}

}  // namespace detail

SpectrumGuideCard::SpectrumGuideCard(QWidget *parent)
    : QWidget(parent)
    , add_(new ui::Button(QStringLiteral("添加第一个节点")))
    , consumer_(this, [this] { refresh(); }) {
    add_->setIconKind(ui::IconKind::addBox);
    add_->setEnabled(false);
    connect(add_, &QAbstractButton::clicked, this, [this] { addFirstNode(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(ui::space::xxl, ui::space::xxl, ui::space::xxl, ui::space::xxl);
    layout->addWidget(new detail::_SpectrumGuideCopy(add_));
    setMaximumWidth(maxWidth);
    consumer_.start();
}

QSize SpectrumGuideCard::sizeHint() const {
    return {maxWidth, heightForWidth(maxWidth)};
}

void SpectrumGuideCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintCard(painter, rect(), ui::themeOf(this), 12);
}

void SpectrumGuideCard::refresh() {
    // The watch also registers the card for later changes, so this one line keeps the button
    // current.
    add_->setEnabled(consumer_.watch(authoring::editMindmapProvider).hasData());
}

void SpectrumGuideCard::addFirstNode() {
    auto ref = state::Container::of(this);
    const auto &value = ref->read(authoring::editMindmapProvider);
    // The data may have gone since the button was last enabled.
    if (!value.hasData())
        return;
    QCoro::connect(showAddRootNodeSheet(this, *value.value(), ref), this, [] {});
}

QCoro::Task<> showSpectrumGuideDialog(QWidget *context) {
    auto shown = app::showAppDialog(context, [](QWidget *window) {
        auto *scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *copy = new detail::_SpectrumGuideCopy();
        scroll->setWidget(copy);
        scroll->setMaximumSize(560, 420);
        scroll->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget() turns on the widget's background filling, so it is switched off
        // after that call to let the dialog's surface show through.
        copy->setAutoFillBackground(false);
        auto *dialog = new ui::Dialog(window, QStringLiteral("使用思路"), scroll);
        dialog->addAction(QStringLiteral("知道了"), ui::ButtonVariant::primary, true);
        return dialog;
    });
    co_await std::move(shown);
}

}  // namespace mindmap_editor
