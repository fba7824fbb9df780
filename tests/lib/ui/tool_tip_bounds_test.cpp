// A tooltip stands at most its width wide and a few lines tall whatever its words: a word wider
// than a line (1,000 letters, a link, a name that offers no break, a name of 100,000 marks or
// controls) is broken between its graphemes, and what shows is the text's start as written.
// Both kinds are measured as shown: the painted bubble of ui::Tooltip and Qt's own tooltip of a
// widget's tooltip property. The bubbles of the long words go to the gallery, light and dark.

#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "support/drain_events.h"
#include "support/hostile_names.h"
#include "support/shown_tool_tip.h"
#include "support/widget_rendering.h"

#include <QLabel>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct TipText {
    const char *label;
    QString text;
    // Whether what shows is the text's own start (hostile names show their runs bounded).
    bool startOfText = true;
};

std::vector<TipText> tipTexts() {
    std::vector<TipText> texts;
    for (const auto &[label, text] : test_support::longWordTexts())
        texts.push_back({label, text});
    for (const auto &name : test_support::hostileNames())
        texts.push_back({name.label, name.name, false});
    texts.push_back({"a short tip", QStringLiteral("新增根节点 <b>")});
    return texts;
}

// Whether `shown` reads as the start of `text`, closed with an ellipsis when cut.
::testing::AssertionResult showsTheStartOf(const QString &shown, const QString &text) {
    const QString whole = test_support::unbrokenText(text);
    QString start = test_support::unbrokenText(shown);
    if (start == whole)
        return ::testing::AssertionSuccess();
    if (!start.endsWith(QChar(0x2026)))
        return ::testing::AssertionFailure() << "cut without an ellipsis";
    start.chop(1);
    if (start.isEmpty() || !whole.startsWith(start))
        return ::testing::AssertionFailure() << "not the text's start: " << shown.toStdString();
    return ::testing::AssertionSuccess();
}

// The height of `lines` lines of `font`, each holding every script of the texts.
int linesHigh(const QFont &font, int lines) {
    const QString line = QStringLiteral("x题\u0301…");
    QLabel label(line + (QStringLiteral("\n") + line).repeated(lines - 1));
    label.setFont(font);
    return label.sizeHint().height();
}

class ToolTipBounds : public ::testing::TestWithParam<ui::Brightness> {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(760, 1000);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, GetParam()), false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        QToolTip::hideText();
        window.reset();
    }

    std::unique_ptr<QWidget> window;
};

TEST_P(ToolTipBounds, ATooltipStandsWithinItsWidthWhateverItsWords) {
    auto *target = new QLabel(QStringLiteral("悬停"), window.get());
    target->setGeometry(20, 20, 60, 24);
    target->show();
    int y = 60;
    for (const TipText &row : tipTexts()) {
        SCOPED_TRACE(row.label);
        target->setToolTip(ui::plainToolTip(row.text));
        const QString shown = test_support::shownToolTip(target);
        const QLabel *tip = test_support::shownToolTipLabel();
        ASSERT_NE(tip, nullptr);
        EXPECT_LE(tip->width(), ui::toolTipWidth);
        EXPECT_LE(tip->height(), linesHigh(tip->font(), ui::toolTipClamp.maxLines) + 12);
        if (row.startOfText)
            EXPECT_TRUE(showsTheStartOf(shown, row.text));
        QToolTip::hideText();
        test_support::drainEvents();

        QWidget *bubble = test_support::shownBubble(window.get(), row.text, QPoint(340, y));
        ASSERT_NE(bubble, nullptr);
        EXPECT_LE(bubble->width(), ui::toolTipWidth);
        EXPECT_LE(bubble->height(), linesHigh(bubble->font(), ui::toolTipClamp.maxLines) + 12);
        y += bubble->height() + 40;
    }

    // A short tip shows whole, on one line, its markup as written.
    target->setToolTip(ui::plainToolTip(QStringLiteral("新增根节点 <b>")));
    EXPECT_EQ(test_support::shownToolTip(target), QStringLiteral("新增根节点 <b>"));
    EXPECT_LE(test_support::shownToolTipLabel()->height(),
              linesHigh(test_support::shownToolTipLabel()->font(), 1) + 12);

    EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR),
                                            QStringLiteral("zinc-%1-tooltips-long-words")
                                                .arg(GetParam() == ui::Brightness::dark
                                                         ? QStringLiteral("dark")
                                                         : QStringLiteral("light"))));
}

INSTANTIATE_TEST_SUITE_P(Brightness, ToolTipBounds,
                         testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const testing::TestParamInfo<ui::Brightness> &info) {
                             return std::string(info.param == ui::Brightness::dark ? "Dark"
                                                                                   : "Light");
                         });

}  // namespace
