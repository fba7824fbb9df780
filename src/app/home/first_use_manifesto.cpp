/*
 * Shows a fixed introductory text to a user and records in the preferences, per user id, that it
 * was shown. The coroutine at the end drives this: it checks the user, marks the id as in flight,
 * waits a turn, looks for the stored mark, shows the dialog and writes the mark once it closes.
 * The dialog holds a scroll area around a column of labels, one per paragraph, whose HTML is
 * rebuilt from the current theme. The in-flight set is process-wide state without a lock, so calls
 * belong on the GUI thread.
 */
#include "app/home/first_use_manifesto.h"

#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "protocol/features/user/user.h"
#include "services/contacts/notification_helpers.h"
#include "widgets/shared/app_dialogs.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace app {
namespace {

using E = ManifestoEmphasis;

// The components' body size; the theme has no separate text scale.
constexpr int textPixelSize = 14;
constexpr int lineHeightPercent = 160;
constexpr int paragraphGap = ui::space::lg;
// Keeps the text clear of the vertical scroll bar.
constexpr int scrollBarGap = ui::space::sm;

// User ids whose check runs now, for every home of the run.
QSet<QString> _firstUseManifestoInFlight;

// Takes an id out of the set however the check ends: returned, failed or destroyed.
class InFlightEntry {
public:
    // Does not test whether the id is already present, so the caller must. A second entry for one
    // id would release it for both when the first of them ends.
    explicit InFlightEntry(QString id)
        : id_(std::move(id)) {
        _firstUseManifestoInFlight.insert(id_);
    }
    ~InFlightEntry() { _firstUseManifestoInFlight.remove(id_); }
    // A copy would remove the id on its own destruction while the original check is still running.
    InFlightEntry(const InFlightEntry &) = delete;
    InFlightEntry &operator=(const InFlightEntry &) = delete;

private:
    QString id_;
};

// HexRgb leaves out the alpha channel, so a translucent theme colour is written as opaque.
QString css(const QColor &color) {
    return color.name(QColor::HexRgb);
}

// A scroll area that asks for the full body width and as much height as its text needs, within
// the body's limits.
class ManifestoScrollArea : public QScrollArea {
public:
    ManifestoScrollArea() {
        setFrameShape(QFrame::NoFrame);
        // Lets the column follow the viewport's width, which makes the labels wrap instead of
        // running off to the side.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setMaximumSize(FirstUseManifestoDialog::bodyMaxWidth,
                       FirstUseManifestoDialog::bodyMaxHeight);
        // The card shows through.
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override {
        const int width = FirstUseManifestoDialog::bodyMaxWidth;
        int height = FirstUseManifestoDialog::bodyMaxHeight;
        if (QWidget *content = widget()) {
            // Measured at the width left beside a vertical scroll bar, so the text still fits if
            // the bar takes its space. A result of zero or less means no usable height, and the
            // maximum stays.
            const int textHeight =
                content->heightForWidth(width - verticalScrollBar()->sizeHint().width());
            // Short text shrinks the area to its own height; longer text stops at the limit and
            // scrolls.
            if (textHeight > 0)
                height = std::min(height, textHeight);
        }
        return {width, height};
    }
};

// The column of paragraphs; recolours its text whenever the window's theme changes.
class ManifestoColumn : public QWidget {
public:
    ManifestoColumn() {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, scrollBarGap, 0);
        layout->setSpacing(paragraphGap);
        // One label per paragraph in the same order, because recolor pairs them by index.
        for (int i = 0; i < firstUseManifestoParagraphs().size(); ++i) {
            auto *label = new QLabel();
            label->setTextFormat(Qt::RichText);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            layout->addWidget(label);
            labels_.append(label);
        }
        // Spare height collects below the last paragraph instead of spreading the labels apart.
        layout->addStretch(1);
        // Gives the labels their text at once, so the size hint can be measured before the column
        // is first shown.
        recolor();
    }

    const QList<QLabel *> &labels() const { return labels_; }

protected:
    void changeEvent(QEvent *event) override {
        QWidget::changeEvent(event);
        // The window's theme arrives as a palette change.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            recolor();
    }
    // The theme is looked up through the widget, so the colours are refreshed once more when the
    // column appears in its window.
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        recolor();
    }

private:
    void recolor() {
        const ui::Theme &theme = ui::themeOf(this);
        const QList<ManifestoParagraph> &paragraphs = firstUseManifestoParagraphs();
        for (int i = 0; i < labels_.size(); ++i) {
            const QString html = manifestoParagraphHtml(paragraphs.at(i), theme);
            // label text() returns the HTML that was set, so an unchanged theme causes no new text
            // and no new layout.
            if (labels_.at(i)->text() != html)
                labels_.at(i)->setText(html);
        }
    }

    QList<QLabel *> labels_;
};

}  // namespace

// The outer list is in reading order, and each paragraph is a run of spans joined without
// separators. The list is built on the first call and lives until the program ends, so the
// reference can be kept.
const QList<ManifestoParagraph> &firstUseManifestoParagraphs() {
    static const QList<ManifestoParagraph> paragraphs{
        {
            {QStringLiteral("在这个充斥着碎片化与快餐式学习的时代，我们深信，仍有人在坚持一种"),
             E::normal},
            {QStringLiteral("\"笨拙\""), E::strong},
            {QStringLiteral("的深耕。"), E::normal},
        },
        {
            {QStringLiteral("你或许也曾感到力不从心："), E::normal},
            {QStringLiteral("线性文档"), E::strong},
            {QStringLiteral("只能一页接一页地往下写，"), E::normal},
            {QStringLiteral("Word/PPT"), E::strong},
            {QStringLiteral("装得下结论，却装不下一道题背后层层展开的思路；"), E::normal},
            {QStringLiteral("AI"), E::strong},
            {QStringLiteral("能在几秒内给出答案，却替代不了"), E::normal},
            {QStringLiteral("严谨理科推演"), E::strong},
            {QStringLiteral("中那一步步的取舍与论证。"), E::normal},
        },
        {
            {QStringLiteral("于是有了"), E::normal},
            {QStringLiteral("题谱画布"), E::accent},
            {QStringLiteral("：在一张没有边界的画布上，你可以按自己的理解铺开知识点、例题与解法，"
                            "把它们连接、拆分、重组，让一道题的来龙去脉一目了然。它是一件"),
             E::normal},
            {QStringLiteral("纯粹的幕后工具"), E::strong},
            {QStringLiteral("，站在台前的永远是你和你的课堂。"), E::normal},
        },
        {
            {QStringLiteral("在这里，没有一套可供照搬的"), E::normal},
            {QStringLiteral("标准Vorlin"), E::accent},
            {QStringLiteral("，没有一份能替你完成设计的"), E::normal},
            {QStringLiteral("\"万能模版\""), E::accent},
            {QStringLiteral("，也没有一键生成的 AI 答案。画布上的每一条脉络，都只属于搭建它的"
                            "那位作者。"),
             E::normal},
        },
        {
            {QStringLiteral("正因如此，我们把自己积累的教学内容"), E::normal},
            {QStringLiteral("留在了幕后"), E::strong},
            {QStringLiteral("。不是没有可说的，而是担心一旦给出了官方的范本，画布上便只剩下模仿，"
                            "不再有创造。"),
             E::normal},
        },
        {
            {QStringLiteral("我们也为自己划下了三条界限。其一，"), E::normal},
            {QStringLiteral("我们不直接服务学生或家长"), E::strong},
            {QStringLiteral("：题谱的读者由你来带领，课堂与师生之间的信任始终属于你。"), E::normal},
        },
        {
            {QStringLiteral("其二，"), E::normal},
            {QStringLiteral("我们不发布官方的教学路径"), E::strong},
            {QStringLiteral("：先讲哪个知识点、用哪道题做铺垫，这些判断应当出自最了解学生的人，"
                            "而不是出自平台。"),
             E::normal},
        },
        {
            {QStringLiteral("其三，"), E::normal},
            {QStringLiteral("我们不替你省去思考"), E::strong},
            {QStringLiteral("：工具可以让整理更轻松、呈现更清晰，但把一门学科想透的那份功夫，"
                            "任何软件都无法代劳，我们也不打算假装可以。"),
             E::normal},
        },
        {
            {QStringLiteral("这件工具并非一蹴而就。它起初只是几位一线教师手边的草稿与卡片，在"),
             E::normal},
            {QStringLiteral("多年的备课、讲题与反复推翻"), E::strong},
            {QStringLiteral("中，一点点长成了今天的样子。它的每一处设计，都曾是某个深夜备课时"
                            "真实遇到的难题。"),
             E::normal},
        },
        {
            {QStringLiteral("我们知道，愿意这样做的人并不多。你也许是办公室里唯一一个还在为一道题"
                            "写满整页草稿的人，也许常常独自在灯下梳理一章的脉络。请相信，"),
             E::normal},
            {QStringLiteral("你并不孤单"), E::strong},
            {QStringLiteral("。"), E::normal},
        },
        {
            {QStringLiteral("所以，欢迎你的到来。我们不把你当作用户，而是当作"), E::normal},
            {QStringLiteral("并肩同行的伙伴"), E::accent},
            {QStringLiteral("：你负责思考与创造，我们负责把这张画布打磨得更趁手。现在，就从你的"
                            "第一张题谱开始吧。"),
             E::normal},
        },
    };
    return paragraphs;
}

QString manifestoParagraphHtml(const ManifestoParagraph &paragraph, const ui::Theme &theme) {
    // The percent sign after the first placeholder is literal, giving "line-height:160%;
    // font-size:14px;".
    QString html = QStringLiteral("<p style=\"margin:0; line-height:%1%; font-size:%2px;\">")
                       .arg(lineHeightPercent)
                       .arg(textPixelSize);
    for (const ManifestoSpan &span : paragraph) {
        // Accent differs from strong only in colour: both have weight 600, while normal text has
        // 400 and shares the foreground colour with strong.
        const QColor color = span.emphasis == E::accent ? theme.primary : theme.foreground;
        const int weight = span.emphasis == E::normal ? 400 : 600;
        // The text is substituted last, so a percent sequence inside it cannot be taken for a
        // placeholder. Escaping keeps characters such as quotes and ampersands from being read as
        // markup.
        html += QStringLiteral("<span style=\"color:%1; font-weight:%2;\">%3</span>")
                    .arg(css(color))
                    .arg(weight)
                    .arg(span.text.toHtmlEscaped());
    }
    html += QStringLiteral("</p>");
    return html;
}

// Changing this prefix would hide the marks already stored and show the dialog again to those
// users.
QString firstUseManifestoShownKey(const QString &userId) {
    return QStringLiteral("first_use_manifesto_shown_") + userId;
}

FirstUseManifestoDialog::FirstUseManifestoDialog(QWidget *window)
    : ui::Dialog(window, QStringLiteral("致 Vorlin的独行者"), new ManifestoScrollArea()) {
    // The cast relies on body() being the scroll area handed to the base constructor.
    scrollArea_ = static_cast<QScrollArea *>(body());
    auto *column = new ManifestoColumn();
    // These pointers belong to the column, which the scroll area owns after setWidget, so they
    // must not be deleted here.
    paragraphs_ = column->labels();
    scrollArea_->setWidget(column);
    // setWidget turns the fill on; the card shows through.
    column->setAutoFillBackground(false);
    addAction(QStringLiteral("开始"), ui::ButtonVariant::primary, true);
}

void FirstUseManifestoDialog::layoutContent() {
    QWidget *card = this->card();
    // The clamp needs minWidth to be no greater than the upper bound, which is the body limit plus
    // padding on both sides.
    const int preferred =
        std::clamp(card->sizeHint().width(), minWidth, bodyMaxWidth + 2 * ui::space::xxl);
    // Room in the window wins over minWidth: with 300 pixels available the card gets at most 268,
    // leaving 16 on each side.
    const int width = std::max(0, std::min(preferred, this->width() - 32));
    // The height depends on how the text wraps, so the width must be settled first. The size hint
    // stands in when the card reports no height for that width.
    const int forWidth = card->heightForWidth(width);
    const int height = std::max(
        0, std::min(forWidth > 0 ? forWidth : card->sizeHint().height(), this->height() - 32));
    card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

// The user and the opener are taken by value, so the coroutine keeps its own copies while it is
// suspended.
QCoro::Task<> detail::maybeShowFirstUseManifestoDialog(QWidget *context,
                                                       std::shared_ptr<const protocol::User> user,
                                                       PreferencesOpener opener) {
    if (!user || !contacts::shouldShowManifesto(*user))
        co_return;
    const QString id = user->id->toString(QUuid::WithoutBraces);
    // A second call for the same user returns at once instead of waiting for the first. No
    // suspension lies between this test and the entry below, so two calls cannot both pass.
    if (_firstUseManifestoInFlight.contains(id))
        co_return;
    const InFlightEntry entry(id);
    const QPointer<QWidget> mounted = context;

    // The home has been drawn before the dialog covers it.
    ui::NextTurn nextTurn;
    co_await std::move(nextTurn);
    // The widget may have been destroyed during the wait; the QPointer is then null and nothing is
    // shown or stored.
    if (!mounted)
        co_return;
    const std::unique_ptr<QSettings> preferences = openPreferencesChecked(opener);
    if (!mounted)
        co_return;
    const QString key = firstUseManifestoShownKey(id);
    // A missing key yields an invalid value, which converts to false, so a new user goes on to the
    // dialog.
    if (preferences->value(key).toBool())
        co_return;
    const auto builder = [](QWidget *window) -> ui::Overlay * {
        return new FirstUseManifestoDialog(window);
    };
    // However it closes, the author has seen it.
    co_await showAppDialog(context, builder);
    // Reached only after the dialog has closed. If the coroutine is destroyed or the dialog throws
    // earlier, no mark is written and the text appears again on a later check. Only locals are
    // used from here, so the context may be gone.
    preferences->setValue(key, true);
    syncPreferencesChecked(*preferences);
}

}  // namespace app
