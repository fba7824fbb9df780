// A proposition's wording as painted cards draw it: its three cases, the line limit and the
// ellipsis, and the prefix kept in its own column before a rich wording.

#include "flow_card_fixture.h"
#include "shared/solution_flow/proposition_content_renderer.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

using flow_cards::deltaText;
using flow_cards::proposition;
using solution_flow::layoutPropositionContent;
using solution_flow::PropositionContentLayout;
using solution_flow::PropositionContentOptions;
using Kind = PropositionContentLayout::Kind;

// Builds the options both the wording and its limits come from: a 13-pixel font, the given line
// limit, where nullopt means no limit, and the given prefix, where nullopt means none. The
// placeholder for a blank wording is fixed here, and the first test expects it word for word.
PropositionContentOptions contentOptions(std::optional<int> maxLines,
                                         std::optional<QString> prefix = std::nullopt) {
    QFont font;
    font.setPixelSize(13);
    return {{font, std::nullopt}, maxLines, std::move(prefix), QStringLiteral("（空命题）")};
}

TEST(PropositionContentLayout, TellsRichPlainAndEmptyWordingsApart) {
    struct Row {
        const char *name;
        std::shared_ptr<protocol::SolutionProposition> entry;
        std::optional<QString> prefix;
        Kind kind;
        QString text;
        bool italic;
    } rows[] = {
        {"rich",
         proposition(QStringLiteral("旧"), deltaText(QStringLiteral("a "), QStringLiteral("x^2"))),
         QStringLiteral("• "), Kind::richTitle, QStringLiteral("• a [[math:x^2]]"), false},
        {"plain", proposition(QStringLiteral("  AB = AC  ")), QStringLiteral("• "),
         Kind::plainTitle, QStringLiteral("• AB = AC"), false},
        {"plainNoPrefix", proposition(QStringLiteral("AB")), std::nullopt, Kind::plainTitle,
         QStringLiteral("AB"), false},
        {"empty", proposition(QStringLiteral("  ")), QStringLiteral("• "), Kind::empty,
         QStringLiteral("• （空命题）"), true},
    };
    // Each row is laid out on one line at width 400. The rich row's entry has both the plain text
    // 旧 and a delta, and the expected text shows that the delta wins. The plain row's outer spaces
    // are trimmed before the prefix goes in front, so "  AB = AC  " reads "• AB = AC".
    for (const auto &row : rows) {
        const auto layout = layoutPropositionContent(*row.entry, contentOptions(1, row.prefix),
                                                     QApplication::font(), 400);
        EXPECT_EQ(layout.kind, row.kind) << row.name;
        EXPECT_EQ(solution_flow::propositionContentText(layout), row.text) << row.name;
        // Calling front() on an empty list is undefined, so both ASSERTs must stay ahead of the
        // font check. A failure here ends the whole test, not just the row.
        ASSERT_FALSE(layout.text.lines.empty()) << row.name;
        ASSERT_FALSE(layout.text.lines.front().pieces.empty()) << row.name;
        EXPECT_EQ(layout.text.lines.front().pieces.front().font.italic(), row.italic) << row.name;
        // Only a rich wording keeps its prefix apart in layout.prefix. For the plain and empty
        // rows the prefix is part of the text itself, so the field stays unset although the text
        // above begins with "• ".
        EXPECT_EQ(layout.prefix.has_value(), row.kind == Kind::richTitle && row.prefix) << row.name;
    }
}

TEST(PropositionContentLayout, WrapsWithoutALimitAndEndsInAnEllipsisWithOne) {
    // Seven characters repeated twelve times make 84. If a glyph is about as wide as the 13-pixel
    // font, some 15 fit in 200, which gives about six lines, well over the three that the limit
    // allows.
    const auto entry = proposition(QString(QStringLiteral("很长的命题文字")).repeated(12));
    const auto unlimited =
        layoutPropositionContent(*entry, contentOptions(std::nullopt), QApplication::font(), 200);
    EXPECT_GT(unlimited.text.lines.size(), 3u);
    EXPECT_FALSE(unlimited.text.cut());

    const auto three =
        layoutPropositionContent(*entry, contentOptions(3), QApplication::font(), 200);
    ASSERT_EQ(three.text.lines.size(), 3u);
    EXPECT_TRUE(three.text.cut());
    EXPECT_TRUE(solution_flow::propositionContentText(three).endsWith(QStringLiteral("…")));
    // Both layouts share font and width, so the height can differ only through the number of
    // lines.
    EXPECT_LT(three.size.height(), unlimited.size.height());
}

TEST(PropositionContentLayout, ARichWordingStartsAfterThePrefixAdvance) {
    // The plain text is a null string, so the wording can come only from the delta.
    const auto entry = proposition(QString(), deltaText(QStringLiteral("角相等")));
    const auto layout = layoutPropositionContent(*entry, contentOptions(1, QStringLiteral("• ")),
                                                 QApplication::font(), 300);
    QFont font;
    font.setPixelSize(13);
    // The expected advance is measured with the option font resolved against the application font,
    // because the layout is given both. Measuring the bare font could differ wherever the
    // application font sets something that this one leaves open.
    EXPECT_NEAR(
        layout.prefixWidth,
        QFontMetricsF(font.resolve(QApplication::font())).horizontalAdvance(QStringLiteral("• ")),
        0.01);
    // The prefix column is taken out of the full width: a prefix 10 wide would leave 290 of the
    // 300 for the text.
    EXPECT_NEAR(layout.text.width, 300 - layout.prefixWidth, 0.01);
}

}  // namespace
