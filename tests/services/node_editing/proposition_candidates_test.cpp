// The sentence splitter behind proposition suggestions and stem extraction, the copy of a range
// of a document into a draft, and the rule that adds a draft's sentence only once.

#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_candidates.h"
#include "services/node_editing/solution_flow/proposition_ledger_edits.h"
#include "services/node_editing/solution_flow/stem_drafts.h"
#include "support/qt_printers.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace proposition_candidates_test {
namespace {

using node_editing::detail::_StemDraft;

QString titleOf(const QString &text) {
    return rich_text::plainTextToTitleDelta(text);
}

QStringList candidatesOf(const QString &plain) {
    const QList<QString> found = node_editing::extractCandidatePropositions(titleOf(plain));
    return QStringList(found.begin(), found.end());
}

// Each sentence is followed by the separator, the last one too: sentences(1, 2) gives "句1。句2。".
QString sentences(int from, int to, const QString &separator = QStringLiteral("。")) {
    QString text;
    for (int i = from; i <= to; ++i)
        text += QStringLiteral("句%1").arg(i) + separator;
    return text;
}

// The expected counterpart of sentences, with the separators gone.
QStringList numbered(std::initializer_list<int> numbers) {
    QStringList names;
    for (int number : numbers)
        names.append(QStringLiteral("句%1").arg(number));
    return names;
}

// Only the full-width stops 。；！？ and the line feed split. Western marks and both kinds of comma
// stay inside a sentence. Pieces are then trimmed, blank ones dropped, long ones cut, repeats
// removed, and at most ten returned.
TEST(CandidateExtraction, SplitsAtChineseStopsAndLineFeedsTrimsAndDropsRepeats) {
    const QString a199(199, QLatin1Char('a'));
    // Outside the basic plane, so it takes two QChars. The rows below use it to put a surrogate
    // pair on either side of the cut.
    const QString emoji = QStringLiteral("\U0001F600");
    // The limit is 200 QChars, with the ellipsis added on top. After 199 letters the emoji would
    // fill places 199 and 200, so a cut at 200 would halve it, and it is left out. After 198
    // letters it fills 198 and 199 and is kept. Repeats are compared after the cut, so two long
    // sentences differing only in their last character become one. They also do not count towards
    // the ten.
    const struct {
        const char *name;
        QString plain;
        QStringList expected;
    } rows[] = {
        {"repeat after the stops", QStringLiteral("甲。乙；甲！"), {"甲", "乙"}},
        {"western stop stays, line feed splits", QStringLiteral("a. b\nc"), {"a. b", "c"}},
        {"western ? ; and commas stay", QStringLiteral("a? b; c, d，e？f"), {"a? b; c, d，e", "f"}},
        {"blank pieces dropped", QStringLiteral("甲。   。\t\n乙？  "), {"甲", "乙"}},
        {"trimmed", QStringLiteral("  甲 ！ 乙 "), {"甲", "乙"}},
        {"exactly 200 kept whole",
         QString(200, QLatin1Char('x')) + QStringLiteral("。"),
         {QString(200, QLatin1Char('x'))}},
        {"201 cut with an ellipsis",
         QString(201, QLatin1Char('x')),
         {QString(200, QLatin1Char('x')) + QChar(0x2026)}},
        {"repeats compared after the cut",
         QString(200, QLatin1Char('y')) + QStringLiteral("1。") + QString(200, QLatin1Char('y')) +
             QStringLiteral("2"),
         {QString(200, QLatin1Char('y')) + QChar(0x2026)}},
        {"a pair across the cut is left out whole",
         a199 + emoji + QStringLiteral("b"),
         {a199 + QChar(0x2026)}},
        {"a pair ending at the cut is kept",
         QString(198, QLatin1Char('a')) + emoji + QStringLiteral("b"),
         {QString(198, QLatin1Char('a')) + emoji + QChar(0x2026)}},
        {"twelve give the first ten", sentences(1, 12), numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"repeats make room for later ones", sentences(1, 3) + sentences(1, 3) + sentences(4, 12),
         numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"only separators", QStringLiteral("。；\n！"), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(candidatesOf(row.plain), row.expected);
    }
}

TEST(CandidateExtraction, ReadsThePlainTextOfTheDeltaAndNothingFromNothing) {
    // A missing text, an empty one and a document with only a line feed all give no candidates.
    EXPECT_TRUE(node_editing::extractCandidatePropositions(std::nullopt).isEmpty());
    EXPECT_TRUE(node_editing::extractCandidatePropositions(QString()).isEmpty());
    EXPECT_TRUE(node_editing::extractCandidatePropositions(QStringLiteral(R"([{"insert":"\n"}])"))
                    .isEmpty());
    // A formula reads as its marker and comes back as a formula; any other embed as "[embed]".
    delta::Delta document;
    document.insert(QStringLiteral("设 "));
    document.insertEmbed(rich_text::buildMathBlockEmbed(QStringLiteral("x^2"), std::nullopt,
                                                        std::nullopt, std::nullopt));
    document.insert(QStringLiteral(" 为正。见 "));
    document.insertEmbed(delta::Json{{"image", "https://example.invalid/a.png"}});
    document.insert(QStringLiteral("\n"));
    const QString json = QString::fromStdString(document.toJsonText());
    const QList<QString> found = node_editing::extractCandidatePropositions(json);
    // The one stop in the text divides it into the sentence with the formula and the sentence with
    // the image.
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(found[0].startsWith(QStringLiteral("设 [[math:"))) << found[0].toStdString();
    EXPECT_EQ(found[1], QStringLiteral("见 [embed]"));
    // The same sentences in the same order, but as documents, so a formula can be put into a draft
    // without being flattened to text.
    const QList<delta::Delta> documents = node_editing::extractCandidatePropositionDocuments(json);
    ASSERT_EQ(documents.size(), 2);
    // Operation 0 is the text before the formula, which makes the embed operation 1.
    EXPECT_TRUE(documents[0].ops()[1].isEmbed());
    // Reading the document back as plain text must give the string candidate, so the two functions
    // cannot drift apart.
    EXPECT_EQ(rich_text::titleDeltaToPlainText(QString::fromStdString(documents[0].toJsonText())),
              found[0]);
    // The image is not restored. Its placeholder has become ordinary text, and a line feed closes
    // the document.
    EXPECT_EQ(documents[1].plainText(), QStringLiteral("见 [embed]\n"));
}

// A stem stored as {"ops": [...]} is read as its operations, with the same embed rules as the
// list, never cut up as JSON text.
TEST(CandidateExtraction, ReadsAnOpsObjectAsItsOperations) {
    delta::Delta document;
    document.insert(QStringLiteral("已知 "));
    document.insertEmbed(rich_text::buildMathBlockEmbed(QStringLiteral("a>0"), std::nullopt,
                                                        std::nullopt, std::nullopt));
    document.insert(QStringLiteral("。求 a 的取值范围。见 "));
    document.insertEmbed(delta::Json{{"image", "https://example.invalid/a.png"}});
    document.insert(QStringLiteral("\n"));
    const QString list = QString::fromStdString(document.toJsonText());
    // Wraps the very same list, so any difference in the results could only come from the outer
    // shape.
    const QString object = QStringLiteral(R"({"ops":%1})").arg(list);
    const QList<QString> fromList = node_editing::extractCandidatePropositions(list);
    ASSERT_EQ(fromList.size(), 3);
    EXPECT_EQ(node_editing::extractCandidatePropositions(object), fromList);
    EXPECT_EQ(fromList[2], QStringLiteral("见 [embed]"));
    const QList<delta::Delta> documents =
        node_editing::extractCandidatePropositionDocuments(object);
    ASSERT_EQ(documents.size(), 3);
    EXPECT_TRUE(documents[0].ops()[1].isEmbed()) << "the formula comes back as a formula";
    // The stop that ended the sentence is gone, and a line feed is added to make it a complete
    // document.
    EXPECT_EQ(documents[1].plainText(), QStringLiteral("求 a 的取值范围\n"));
    // Text that is neither shape stays plain text.
    EXPECT_EQ(node_editing::extractCandidatePropositions(QStringLiteral(R"({"ops":)")),
              QList<QString>{QStringLiteral(R"({"ops":)")});
}

// A ledger entry with only its texts set. Without content, the plain text is what it is compared
// by.
std::shared_ptr<protocol::SolutionProposition> entry(const QString &text,
                                                     std::optional<QString> content = {}) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->text = text;
    made->contentDelta = std::move(content);
    return made;
}

// An entry is compared by its trimmed text, taken from its content if it has any.
TEST(CandidateExtraction, SuggestionsHoldBackWhatTheLedgerReadsAsTheSameText) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    // Gives the candidates 甲, 乙, 丙 and 丁. The ledger below holds back 乙 through its content and 丙
    // through its trimmed text.
    segment->outputDelta = titleOf(QStringLiteral("甲。乙。丙。丁"));
    const node_editing::PropositionLedger ledger = {
        // Rich content wins over an old text.
        entry(QStringLiteral("旧"), titleOf(QStringLiteral(" 乙 "))),
        entry(QStringLiteral("  丙  ")),
        // Keeps its stop: not the candidate 甲, which lost it.
        entry(QStringLiteral("甲。")),
    };
    const QList<QString> offered = node_editing::draftSuggestionCandidates(segment.get(), ledger);
    EXPECT_EQ(QStringList(offered.begin(), offered.end()), (QStringList{"甲", "丁"}));
    // Without a segment there is no output to take sentences from.
    EXPECT_TRUE(node_editing::draftSuggestionCandidates(nullptr, ledger).isEmpty());
}

delta::Json bold() {
    return delta::Json{{"bold", true}};
}

// The copy keeps each piece's attributes, takes embeds whole and adds a line feed only when the
// range does not already end with one.
TEST(DocumentRangeExtraction, CopiesTheOverlapWithItsAttributesAndEndsTheLine) {
    const delta::Json formula = rich_text::buildMathBlockEmbed(
        QStringLiteral("\\frac{1}{2}"), std::nullopt, std::nullopt, std::nullopt);
    delta::Delta document;
    document.insert(QStringLiteral("你好世界"), bold());
    document.insert(QStringLiteral("，且 "));
    document.insertEmbed(formula);
    document.insert(QStringLiteral(" 成立\n第二行\n"));
    // Offsets: 你好世界 0-4, "，且 " 4-7, formula 7, " 成立\n" 8-12, 第二行\n 12-16.
    const struct {
        const char *name;
        // The start is included and the end is not, and an embed is one place long. From 5 to 10
        // this takes "且 ", the formula at 7, and " 成". An end beyond the document is brought back
        // to its length.
        qsizetype start, end;
        delta::Delta expected;
    } rows[] = {
        {"inside bold text", 0, 2,
         delta::Delta().insert(QStringLiteral("你好"), bold()).insert(QStringLiteral("\n"))},
        {"across attributes", 2, 6,
         delta::Delta().insert(QStringLiteral("世界"), bold()).insert(QStringLiteral("，且\n"))},
        {"a formula inside the range, whole", 5, 10,
         delta::Delta()
             .insert(QStringLiteral("且 "))
             .insertEmbed(formula)
             .insert(QStringLiteral(" 成\n"))},
        {"ending on a formula", 6, 8,
         delta::Delta()
             .insert(QStringLiteral(" "))
             .insertEmbed(formula)
             .insert(QStringLiteral("\n"))},
        {"ending with a line break", 9, 16,
         delta::Delta().insert(QStringLiteral("成立\n第二行\n"))},
        {"past the end", 14, 99, delta::Delta().insert(QStringLiteral("行\n"))},
        {"nothing", 3, 3, delta::Delta::emptyDocument()},
        {"outside", 40, 50, delta::Delta::emptyDocument()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const delta::Delta got =
            node_editing::extractDocumentRangeAsDraftDocument(document, row.start, row.end);
        // Comparing the JSON text also checks how operations are joined: an added line feed merges
        // into plain text but stays separate after bold text.
        EXPECT_EQ(got.toJsonText(), row.expected.toJsonText());
    }
}

_StemDraft draftOf(const QString &text) {
    return node_editing::detail::_createDraftFromDocument(rich_text::titleToDocument(text));
}

QStringList textsOf(const QList<_StemDraft> &drafts) {
    QStringList texts;
    for (const _StemDraft &draft : drafts)
        texts.append(node_editing::detail::_draftToPlainText(draft));
    return texts;
}

// Incoming drafts are compared with the current drafts, with the confirmed ledger and with each
// other.
TEST(StemDrafts, AppendTakesEachNewSentenceOnceAndNothingBlankOrConfirmed) {
    // The second draft is blank and already in the list. It keeps its place in each result, shown
    // as "", whereas a blank incoming draft is refused.
    const QList<_StemDraft> current = {
        draftOf(QStringLiteral("甲")),
        node_editing::detail::_createDraftFromDocument(delta::Delta::emptyDocument())};
    // 乙 is recognised by its content and not by its text "x", and 丙 despite the spaces around it.
    const node_editing::PropositionLedger confirmed = {
        entry(QStringLiteral("x"), titleOf(QStringLiteral("乙"))), entry(QStringLiteral(" 丙 "))};
    const struct {
        const char *name;
        QList<_StemDraft> incoming;
        QStringList expected;
    } rows[] = {
        {"repeats among the incoming once",
         {draftOf("丁"), draftOf("丁"), draftOf("戊")},
         {"甲", "", "丁", "戊"}},
        {"against drafts and confirmed ones",
         {draftOf("甲"), draftOf("乙"), draftOf("丙"), draftOf("己")},
         {"甲", "", "己"}},
        {"blank incoming dropped", {draftOf("  ")}, {"甲", ""}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textsOf(node_editing::appendDrafts(current, row.incoming, confirmed)),
                  row.expected);
    }
    // Drafts keep their ids; the blank one reads as nothing and has no delta.
    const auto next = node_editing::appendDrafts(current, {draftOf("丁")}, confirmed);
    // Places 0 and 1 are the drafts that were there before, and place 2 is the appended one. Its
    // id has to parse as a UUID.
    EXPECT_EQ(next[0].id, current[0].id);
    EXPECT_FALSE(current[1].deltaJson.has_value());
    EXPECT_EQ(node_editing::detail::_draftToDocument(current[1]), delta::Delta::emptyDocument());
    EXPECT_FALSE(QUuid::fromString(next[2].id).isNull());
}

}  // namespace
}  // namespace proposition_candidates_test
