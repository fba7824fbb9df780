// Outside text as views show it: names that draw almost nothing yet cost seconds to shape (one
// letter under 100,000 combining marks, 100,000 joiners or bidi overrides, an endless chain of
// joined emoji) show a bounded start; ordinary names in any script show as written; bidi
// controls a name leaves open end with it.

#include "lib/ui/plain_label.h"
#include "lib/ui/select.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString acuteAccent = QString(QChar(0x0301));
const QString joiner = QString(QChar(0x200D));
const QString rightToLeftOverride = QString(QChar(0x202E));
const QString popFormatting = QString(QChar(0x202C));
const QString ellipsis = QString(QChar(0x2026));
const QString man = QStringLiteral("\U0001F468");

// The longest run of combining acute accents in `text`.
qsizetype longestAccentRun(const QString &text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar character : text) {
        run = character == QChar(0x0301) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

struct HostileName {
    const char *label;
    QString text;
    // What shows of it: its start, with its runs cut short.
    QString visibleStart;
    // Whether a line 300 px wide shows that start; a single grapheme wider than the line shows
    // as an ellipsis alone.
    bool lineShowsStart = true;
};

std::vector<HostileName> hostileNames() {
    return {
        {"one grapheme of 100,000 marks", QStringLiteral("a") + acuteAccent.repeated(100'000),
         QStringLiteral("a") + acuteAccent.repeated(ui::zeroWidthRunLength)},
        {"100,000 zero-width joiners", joiner.repeated(100'000),
         joiner.repeated(ui::zeroWidthRunLength)},
        {"100,000 bidi overrides never closed", rightToLeftOverride.repeated(100'000),
         rightToLeftOverride.repeated(ui::zeroWidthRunLength)},
        {"100,000 marks inside a name",
         QStringLiteral("林小雨a") + acuteAccent.repeated(100'000) + QStringLiteral("同学"),
         QStringLiteral("林小雨a") + acuteAccent.repeated(ui::zeroWidthRunLength)},
        {"one grapheme of 20,000 joined emoji", (man + joiner).repeated(20'000), man + joiner + man,
         false},
    };
}

// Each hostile name shows its visible start within a bound, whatever view it goes to: before its
// layout, on a line of 300 px, in a tooltip, in a plain label; a label of a text the user asked to
// read keeps the whole of a name but its runs. No pair is split.
TEST(DisplayedText, AHostileNameShowsItsStartWithinABound) {
    const QFontMetrics metrics(QApplication::font());
    for (const HostileName &row : hostileNames()) {
        SCOPED_TRACE(row.label);
        const QString unlaid = ui::unlaidText(row.text);
        EXPECT_LE(unlaid.size(), ui::unlaidTextLength + ui::zeroWidthRunLength + 1);
        EXPECT_TRUE(unlaid.startsWith(row.visibleStart));
        EXPECT_TRUE(unlaid.endsWith(ellipsis)) << "more than shows";
        EXPECT_LE(longestAccentRun(unlaid), ui::zeroWidthRunLength);
        EXPECT_TRUE(unlaid.isValidUtf16());

        const QString line = ui::elidedLine(metrics, row.text, 300);
        EXPECT_LE(line.size(), 200) << line.size();
        EXPECT_LE(metrics.horizontalAdvance(line), 300);
        EXPECT_TRUE(line.isValidUtf16());
        if (row.lineShowsStart)
            EXPECT_TRUE(line.startsWith(row.visibleStart));
        const QString fractional =
            ui::elidedLine(QFontMetricsF(QApplication::font()), row.text, 300.0);
        EXPECT_LE(fractional.size(), 200) << fractional.size();

        const QString tip = ui::plainToolTip(row.text);
        EXPECT_LE(tip.size(), 2 * ui::labelTextLength) << tip.size();
        EXPECT_LE(longestAccentRun(tip), ui::zeroWidthRunLength);
    }

    // A plain label reads no further than its bound; one holding a text the user asked to read
    // keeps the whole of it but its runs.
    const QString marked = QStringLiteral("林小雨a") + acuteAccent.repeated(100'000) + "同学";
    const std::unique_ptr<QLabel> label(ui::plainLabel(marked));
    EXPECT_EQ(label->text(),
              QStringLiteral("林小雨a") + acuteAccent.repeated(ui::zeroWidthRunLength) + ellipsis);
    const std::unique_ptr<QLabel> whole(ui::wholeTextLabel(marked));
    EXPECT_EQ(whole->text(),
              QStringLiteral("林小雨a") + acuteAccent.repeated(ui::zeroWidthRunLength) + "同学");
}

// Names of every script, with their marks, joined emoji, flags and balanced bidi isolates, show
// as written; a long one is cut between whole clusters.
TEST(DisplayedText, AnOrdinaryNameShowsAsWritten) {
    const QFontMetrics metrics(QApplication::font());
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D"
                                          "\U0001F466");
    const QString ordinary[] = {
        QStringLiteral("林小雨"),
        QStringLiteral("Zoe\u0308 A\u030Angstro\u0308m"),
        QStringLiteral("Nguye\u0302\u0303n Va\u0306n"),
        family,
        QStringLiteral("\U0001F469\U0001F3FD\u200D\U0001F469\U0001F3FD\u200D\U0001F466"
                       "\U0001F3FD"),
        QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"),
        QStringLiteral("1\uFE0F\u20E3 \U0001F3F3\uFE0F\u200D\U0001F308"),
        QStringLiteral("\u2067\u0645\u0631\u062D\u0628\u0627\u2069 Lin"),
        QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947 \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"),
    };
    for (const QString &name : ordinary) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ui::unlaidText(name), name);
        EXPECT_EQ(ui::displayedText(name, name.size()), name);
        EXPECT_EQ(ui::elidedLine(metrics, name, 2'000), name);
        const std::unique_ptr<QLabel> label(ui::plainLabel(name));
        EXPECT_EQ(label->text(), name);
    }

    const QString families = family.repeated(500);
    const QString cut = ui::unlaidText(families);
    ASSERT_TRUE(cut.endsWith(ellipsis));
    EXPECT_EQ(cut.chopped(1).size() % family.size(), 0) << "whole families only";
    EXPECT_GT(cut.size(), ui::unlaidTextLength - family.size());
}

// A name that opens an embedding, override or isolate and never closes it ends them where it
// ends, innermost first, so the words set after it keep their direction; balanced controls and
// stray closings stay as they are.
TEST(DisplayedText, BidiControlsANameLeavesOpenEndWithIt) {
    const struct {
        QString name;
        QString shown;
    } rows[] = {
        {QStringLiteral("\u202Eevil"), QStringLiteral("\u202Eevil\u202C")},
        {QStringLiteral("\u2067\u202Eab"), QStringLiteral("\u2067\u202Eab\u202C\u2069")},
        {QStringLiteral("\u202Ba\u2068b"), QStringLiteral("\u202Ba\u2068b\u2069\u202C")},
        {QStringLiteral("\u2067\u202Ea\u2069b"), QStringLiteral("\u2067\u202Ea\u2069b")},
        {QStringLiteral("\u202Ba\u202Cb"), QStringLiteral("\u202Ba\u202Cb")},
        {QStringLiteral("a\u202Cb\u2069"), QStringLiteral("a\u202Cb\u2069")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(ui::unlaidText(row.name), row.shown);
        const std::unique_ptr<QLabel> label(ui::plainLabel(row.name));
        EXPECT_EQ(label->text(), row.shown);
    }
    const QString overrides = ui::unlaidText(rightToLeftOverride.repeated(100'000));
    EXPECT_EQ(overrides, rightToLeftOverride.repeated(ui::zeroWidthRunLength) +
                             popFormatting.repeated(ui::zeroWidthRunLength) + ellipsis);
}

// A label cut to its width holds a bounded text of a hostile name when shown and after each
// resize, starting with what the name shows.
TEST(DisplayedText, AnElidedLabelHoldsABoundedHostileName) {
    for (const HostileName &row : hostileNames()) {
        SCOPED_TRACE(row.label);
        QWidget window;
        auto *host = new ui::ThemeHost(&window);
        host->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *column = new QVBoxLayout(&window);
        auto *label = new ui::ElidedLabel(row.text);
        label->setFixedWidth(300);
        column->addWidget(label);
        column->addStretch(1);
        EXPECT_LE(label->text().size(), ui::unlaidTextLength + ui::zeroWidthRunLength + 1);
        window.resize(400, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const int width : {300, 280}) {
            label->setFixedWidth(width);
            QApplication::processEvents();
            EXPECT_LE(label->text().size(), 200) << label->text().size();
            if (row.lineShowsStart)
                EXPECT_TRUE(label->text().startsWith(row.visibleStart));
            EXPECT_LE(label->minimumSizeHint().width(), width);
        }
        EXPECT_EQ(label->fullText(), row.text);
    }
}

// A choice's items and a row's trailing text, which often name people and products, hold a
// bounded start of a hostile name.
TEST(DisplayedText, ChoicesAndTilesHoldABoundedHostileName) {
    for (const HostileName &row : hostileNames()) {
        SCOPED_TRACE(row.label);
        ui::Select select;
        select.addItem(row.text, 7);
        const QString item = select.comboBox()->itemText(0);
        EXPECT_LE(item.size(), ui::unlaidTextLength + ui::zeroWidthRunLength + 1) << item.size();
        EXPECT_TRUE(item.startsWith(row.visibleStart));
        EXPECT_EQ(select.currentValue(), QVariant(7));

        ui::Tile tile(QStringLiteral("昵称"));
        tile.setTrailingText(row.text);
        EXPECT_LE(tile.trailingText().size(), ui::unlaidTextLength + ui::zeroWidthRunLength + 1);
        EXPECT_TRUE(tile.trailingText().startsWith(row.visibleStart));
    }
}

}  // namespace
