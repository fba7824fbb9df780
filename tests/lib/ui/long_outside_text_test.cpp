// Outside text of any length in a toast, a label and a tooltip: 100,000 characters of Chinese,
// of emoji with skin tones, or of mixed text show a bounded start (a few lines of a label or a
// tooltip, a message's length in a toast), cut between graphemes and closed with an ellipsis;
// short texts show whole. The toasts and tooltips of such texts go
// to the component gallery, light and dark.

#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "support/drain_events.h"
#include "support/shown_tool_tip.h"
#include "toast_window_fixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const QChar cutMark(0x2026);

struct OutsideText {
    const char *label;
    QString text;
    // Longer than any view shows: a start of it shows, closed with an ellipsis.
    bool cut = true;
};

// About 100,000 UTF-16 units of a repeated piece, whole pieces only.
QString piecesUpTo(const QString &piece, qsizetype length) {
    return piece.repeated(length / piece.size());
}

std::vector<OutsideText> outsideTexts() {
    return {
        {"100,000 Chinese characters", piecesUpTo(QStringLiteral("题谱名称很长的同学"), 100'000)},
        {"100,000 units of emoji with skin tones",
         piecesUpTo(QStringLiteral("\U0001F44D\U0001F3FD\U0001F44B\U0001F3FF\U0001F64C\U0001F3FB"),
                    100'000)},
        {"100,000 units of mixed text",
         piecesUpTo(QStringLiteral("很长的名字 abc \U0001F44D\U0001F3FD Zoe\u0308 "), 100'000)},
        {"a short message", QStringLiteral("好友请求发送失败"), false},
        {"a short mixed name", QStringLiteral("小红 \U0001F44D\U0001F3FD Zoe\u0308"), false},
    };
}

// Whether `shown` is what a view shows of `text`: the text itself when it is not cut, else a
// start of it ending between two graphemes, then an ellipsis.
::testing::AssertionResult isShownStartOf(const QString &shown, const OutsideText &row) {
    if (!shown.isValidUtf16())
        return ::testing::AssertionFailure() << "a surrogate pair is split";
    if (!row.cut)
        return shown == row.text
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "not whole: " << shown.toStdString();
    if (!shown.endsWith(cutMark))
        return ::testing::AssertionFailure() << "no ellipsis closes the cut text";
    const QString start = shown.chopped(1);
    if (start.isEmpty() || !row.text.startsWith(start))
        return ::testing::AssertionFailure() << "not a start of the text: " << shown.toStdString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, row.text.left(start.size() + 8));
    graphemes.setPosition(start.size());
    if (!graphemes.isAtBoundary())
        return ::testing::AssertionFailure() << "cut inside a grapheme at " << start.size();
    return ::testing::AssertionSuccess();
}

// The height of `lines` lines of a word-wrapping label in `font`, each holding every script
// the texts have and the ellipsis: their fallback fonts make a line taller.
int heightOfLines(const QFont &font, int lines) {
    const QString line = QStringLiteral("x题\U0001F44D\U0001F3FD…");
    QLabel label(line + (QStringLiteral("\n") + line).repeated(std::max(0, lines - 1)));
    label.setFont(font);
    label.setWordWrap(true);
    return label.heightForWidth(1000);
}

// The height a word-wrapping label of `font` takes for `text` at `width`.
int wrappedHeight(const QFont &font, const QString &text, int width) {
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setFont(font);
    label.setWordWrap(true);
    label.setText(text);
    return label.heightForWidth(width);
}

// Each text clamped to a few lines at a few widths: a start that a word-wrapping label of that
// width shows on no more lines; short texts whole. The lines of each paragraph are clamped apart
// when asked, so what follows a long first line still shows.
TEST(LongOutsideText, AClampedTextTakesItsLinesAtMost) {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    for (const OutsideText &row : outsideTexts()) {
        SCOPED_TRACE(row.label);
        for (const int width : {120, 300, 700}) {
            for (const int lines : {1, 2, 4}) {
                SCOPED_TRACE(::testing::Message() << width << " px, " << lines << " lines");
                const QString shown = ui::clampedText(font, row.text, width, {.maxLines = lines});
                EXPECT_TRUE(isShownStartOf(shown, row));
                EXPECT_LE(wrappedHeight(font, shown, width), heightOfLines(font, lines));
            }
        }
    }

    const QString title = outsideTexts().front().text;
    const QString tip = title + QStringLiteral("\n已与云端同步\n右键或长按可查看更多操作");
    const QString shown =
        ui::clampedText(font, tip, 300, {.maxLines = 8, .maxLinesPerParagraph = 3});
    const QStringList paragraphs = shown.split(QLatin1Char('\n'));
    ASSERT_EQ(paragraphs.size(), 3) << shown.toStdString();
    EXPECT_TRUE(isShownStartOf(paragraphs.at(0), {"title", title}));
    EXPECT_LE(wrappedHeight(font, paragraphs.at(0), 300), heightOfLines(font, 3));
    EXPECT_EQ(paragraphs.at(1), QStringLiteral("已与云端同步"));
    EXPECT_EQ(paragraphs.at(2), QStringLiteral("右键或长按可查看更多操作"));

    // Long paragraphs before a short last one: each keeps a line, the last shows whole.
    const QString message = outsideTexts().at(2).text.left(300);
    const QString warnings =
        QStringList(5, message).join(QLatin1Char('\n')) + QStringLiteral("\n……（共 1000 项）");
    const QString listed =
        ui::clampedText(font, warnings, 300, {.maxLines = 8, .maxLinesPerParagraph = 4});
    const QStringList items = listed.split(QLatin1Char('\n'));
    ASSERT_EQ(items.size(), 6) << listed.toStdString();
    EXPECT_EQ(items.last(), QStringLiteral("……（共 1000 项）"));
    EXPECT_TRUE(isShownStartOf(items.first(), {"a message", message}));
    EXPECT_LE(wrappedHeight(font, listed, 300), heightOfLines(font, 8));

    // Many paragraphs: the lines run out, and the last shown closes with an ellipsis.
    const QString many = QStringLiteral("第一行\n").repeated(50'000);
    const QString fewer = ui::clampedText(font, many, 300, {.maxLines = 4});
    EXPECT_EQ(fewer, QStringLiteral("第一行\n第一行\n第一行\n第一行") + cutMark);
}

// A plain label holds a bounded start of a text of any length; a short one whole.
TEST(LongOutsideText, APlainLabelHoldsABoundedStart) {
    for (const OutsideText &row : outsideTexts()) {
        SCOPED_TRACE(row.label);
        const std::unique_ptr<QLabel> label(ui::plainLabel(row.text));
        EXPECT_LE(label->text().size(), ui::labelTextLength + 1);
        EXPECT_TRUE(isShownStartOf(label->text(), row));
        const std::unique_ptr<QLabel> whole(ui::wholeTextLabel(row.text));
        EXPECT_EQ(whole->text(), row.text) << "where the user asked to read it, all of it";
    }
}

class LongOutsideTextGallery : public toast_test::ToastWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            openToastWindow(QSize(760, 900), ui::themeFor(ui::PaletteName::zinc, GetParam())));
    }
};

// A toast of any text shows a bounded start of it, as a message is bounded, within its window;
// short texts show whole. The last texts' toasts go to the gallery.
TEST_P(LongOutsideTextGallery, AToastOfAnyTextShowsABoundedStart) {
    for (const OutsideText &row : outsideTexts()) {
        SCOPED_TRACE(row.label);
        QWidget *card = area->showToast({.title = row.text,
                                         .description = row.text,
                                         .actionText = QStringLiteral("查看详情"),
                                         .durationMs = 600'000});
        QWidget *plain = layer->showToast(row.text);
        test_support::drainEvents();

        const QList<QLabel *> labels = card->findChildren<QLabel *>();
        ASSERT_EQ(labels.size(), 2);
        const QLabel *title = labels.at(0);
        const QLabel *description = labels.at(1);
        EXPECT_TRUE(isShownStartOf(title->text(), row));
        EXPECT_TRUE(isShownStartOf(description->text(), row));
        EXPECT_LE(title->text().size(), ui::messageTextLength + 1);
        const int titleLines = heightOfLines(title->font(), ui::messageClamp.maxLines);
        const int descriptionLines = heightOfLines(description->font(), ui::messageClamp.maxLines);
        EXPECT_LE(title->height(), titleLines);
        EXPECT_LE(description->height(), descriptionLines);
        EXPECT_GE(description->height(), description->heightForWidth(description->width()))
            << "the lines it shows are not cut short";
        EXPECT_LE(card->height(), titleLines + descriptionLines + 40);
        EXPECT_TRUE(
            window->rect().contains(QRect(card->mapTo(window.get(), QPoint()), card->size())));

        QFont plainFont = plain->font();
        EXPECT_LE(plain->height(), heightOfLines(plainFont, ui::messageClamp.maxLines) + 20);
        EXPECT_TRUE(
            window->rect().contains(QRect(plain->mapTo(window.get(), QPoint()), plain->size())));
        EXPECT_TRUE(isShownStartOf(plain->accessibleName(), row) ||
                    plain->accessibleName().size() <= ui::labelTextLength + 1);
    }
    ASSERT_NO_FATAL_FAILURE(saveGalleryShot("toasts-100000-characters"));
}

// A tooltip of any text is at most its width wide and a few lines tall; a short one shows whole
// on one line. The tooltips of the long texts go to the gallery, each under its own target.
TEST_P(LongOutsideTextGallery, ATooltipOfAnyTextIsAFewLinesOfItsWidth) {
    int y = 16;
    for (const OutsideText &row : outsideTexts()) {
        SCOPED_TRACE(row.label);
        QWidget *bubble = test_support::shownBubble(window.get(), row.text, QPoint(340, y));
        ASSERT_TRUE(bubble);
        EXPECT_LE(bubble->width(), ui::toolTipWidth);
        QFont font = bubble->font();
        EXPECT_LE(bubble->height(),
                  heightOfLines(font, ui::toolTipClamp.maxLinesPerParagraph) + 12);
        if (!row.cut)
            EXPECT_LE(bubble->height(), heightOfLines(font, 1) + 12) << "one line";
        y += bubble->height() + 48;
    }
    ASSERT_NO_FATAL_FAILURE(saveGalleryShot("tooltips-100000-characters"));
}

INSTANTIATE_TEST_SUITE_P(Brightness, LongOutsideTextGallery,
                         testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const testing::TestParamInfo<ui::Brightness> &info) {
                             return std::string(info.param == ui::Brightness::dark ? "Dark"
                                                                                   : "Light");
                         });

// Qt's own tooltip, for widgets that take their tooltip as a property, shows a few lines of its
// width too, each set apart, and a short text whole.
TEST(LongOutsideText, APropertyTooltipIsAFewLinesOfItsWidth) {
    QWidget window;
    window.resize(800, 600);
    auto *target = new QLabel(QStringLiteral("悬停"), &window);
    window.show();
    for (const OutsideText &row : outsideTexts()) {
        SCOPED_TRACE(row.label);
        target->setToolTip(ui::plainToolTip(row.text));
        const QString shown = test_support::shownToolTip(target);
        if (row.cut)
            EXPECT_TRUE(isShownStartOf(test_support::unbrokenText(shown),
                                       {row.label, test_support::unbrokenText(row.text)}));
        else
            EXPECT_EQ(shown, row.text);
        QLabel *tip = test_support::shownToolTipLabel();
        ASSERT_TRUE(tip);
        EXPECT_LE(tip->width(), ui::toolTipWidth);
        EXPECT_LE(tip->height(), heightOfLines(QToolTip::font(), 2 * ui::toolTipClamp.maxLines));
        QToolTip::hideText();
        test_support::drainEvents();
    }
}

}  // namespace
