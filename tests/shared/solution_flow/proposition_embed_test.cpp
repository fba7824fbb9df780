// Proposition citations: the payload's getters, the wording shown (the ledger's current one,
// else what the citation froze), the exact id comparison, and a tap that starts tracking, the
// chip of the tracked proposition being the active one.

#include "lib/rich_text/embed_envelope.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/proposition_embed.h"

#include <gtest/gtest.h>

namespace solution_flow_test {
namespace {

using node_editing::PropositionTracker;
using solution_flow::PropositionBlockEmbed;
using solution_flow::PropositionEmbedBuilder;

// Lower case and without braces, the form in which a citation stores its id. Ids are compared as
// exact text, so the tests below depend on this spelling.
const QString kId = QStringLiteral("0b9a7c1e-4d2f-4a6b-9c3d-5e6f7a8b9c0d");
// In a raw string \n stays a backslash and an n, which the JSON parser later turns into the line
// break that ends the delta.
const QString kDelta = QStringLiteral(R"([{"insert":"新的表述\n"}])");

// The id is parsed by QUuid::fromString, which takes text with or without braces, so a caller may
// pass kId or a plain QUuid::toString(). Leaving out the delta gives an entry with plain text
// alone.
std::shared_ptr<protocol::SolutionProposition> proposition(const QString &id, const QString &text,
                                                           std::optional<QString> delta = {}) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->id = QUuid::fromString(id);
    made->text = text;
    made->contentDelta = std::move(delta);
    return made;
}

// The ledger stays optional because a flow without one and a flow with an empty one are separate
// cases below.
std::shared_ptr<protocol::SolutionFlow>
flowWithLedger(std::optional<QList<std::shared_ptr<protocol::SolutionProposition>>> ledger) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->propositionLedger = std::move(ledger);
    return flow;
}

// The payload is written out to text because the embed holds its data as a string, not as a JSON
// tree.
PropositionBlockEmbed embed(const delta::Json &payload) {
    return PropositionBlockEmbed{QString::fromStdString(payload.dump())};
}

TEST(PropositionBlockEmbed, TheCitationWritesItsFourMembersAndReadsThemBack) {
    const auto cited = proposition(kId, "  旧的表述 ");
    const delta::Json insert = PropositionBlockEmbed::fromProposition(*cited);
    ASSERT_TRUE(insert.contains("proposition")) << "a direct insert, not in the envelope";
    // The value is a string holding JSON and is compared character by character, so the order of
    // the members and the lack of spaces count. The trimmed wording goes into both plainText and
    // text, and a missing delta is written as null rather than left out.
    EXPECT_EQ(insert["proposition"].get<std::string>(),
              R"({"id":")" + kId.toStdString() +
                  R"(","plainText":"旧的表述","text":"旧的表述","contentDelta":null})");
    const auto read = PropositionBlockEmbed::fromValue(rich_text::openEmbed(insert));
    EXPECT_EQ(read.propositionId(), kId);
    EXPECT_EQ(read.propositionText(), "旧的表述");
    EXPECT_EQ(read.propositionContentDelta(), std::nullopt);

    // These rows fix how a getter falls back. Text is read only when plainText is absent, so an
    // empty plainText yields an empty wording even beside "t". A numeric id 7 reads as "7". A
    // blank delta counts as none, while "[]" is returned as it stands.
    const struct {
        const char *name;
        QString data;
        QString id;
        QString text;
        std::optional<QString> delta;
    } cases[] = {
        {"empty", "", "", "", std::nullopt},
        {"no JSON object", "[1]", "", "", std::nullopt},
        {"text without plainText", R"({"id":7,"text":"只有 text"})", "7", "只有 text",
         std::nullopt},
        {"an empty plainText counts", R"({"plainText":"","text":"t"})", "", "", std::nullopt},
        {"a blank delta", R"({"contentDelta":"  "})", "", "", std::nullopt},
        {"a delta", R"({"contentDelta":"[]"})", "", "", "[]"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const PropositionBlockEmbed given{row.data};
        EXPECT_EQ(given.propositionId(), row.id);
        EXPECT_EQ(given.propositionText(), row.text);
        EXPECT_EQ(given.propositionContentDelta(), row.delta);
    }
    const delta::Json object = delta::Json::object({{"id", kId.toStdString()}});
    EXPECT_EQ(PropositionBlockEmbed::fromValue({"proposition", object}).propositionId(), kId)
        << "an object is written back to text first";
}

// The members read straight from a citation's stored text against the members read through
// the JSON tree, for texts the short cut reads itself and for those it leaves to the tree.
TEST(PropositionBlockEmbed, ReadsMembersFromTheStoredTextAsTheTreeReadsThem) {
    // The brackets balance, so this is valid JSON nested 600 arrays deep and not one of the
    // malformed rows.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Each repetition holds quotes, a backslash and a four-byte emoji, so a long member is tested
    // together with escapes and multi-byte characters.
    std::string longText;
    for (int sentence = 0; sentence < 400; ++sentence)
        longText += "由函数 f(x) 单调递增可知 \"最小值\" 😀 \\ ";
    // The contentDelta is JSON written into a string, so dumping the whole object escapes it a
    // second time: a quote in the text becomes \" in the inner dump and \\\" in the outer one.
    const delta::Json large = {
        {"id", kId.toStdString()},
        {"plainText", longText},
        {"text", longText},
        {"contentDelta", delta::Json::array({{{"insert", longText}}}).dump()}};
    // No expected values are listed, since the tree's reading of the same text is the reference,
    // also for malformed rows. Among the numbers, 1e400 is beyond the range of a double and
    // 184467440737095516160 is ten times 2^64, so neither fits the usual number types.
    const std::string rows[] = {
        R"({"id":"abc","plainText":"p","text":"t","contentDelta":"[]"})",
        large.dump(),
        // Escapes, surrogate pairs as escapes and as four bytes, keys spelled with \u.
        R"({"id":"a\"b\\c\/\u00e9","plainText":"\n\t\u9898","contentDelta":"[{\"insert\":\"x\\n\"}]"})",
        "{\"id\":\"\\ud83d\\ude00\",\"text\":\"x\\uD83D\\uDE00y\xF0\x9F\x98\x80\"}",
        R"({"\u0069d":"k","\u0070lainText":"p","te\u0078t":"t","contentDelt\u0061":"[1]"})",
        // The last of a repeated key, a null reading as no member, blank and empty texts.
        R"({"id":"first","id":"second","plainText":"a","plainText":null,"text":"t"})",
        R"({"id":null,"plainText":null,"text":null,"contentDelta":null})",
        R"({"plainText":"","text":"t","contentDelta":" \n "})",
        R"( { "id" : "s" , "text" : "w" } )",
        // Other members of any kind, passed over.
        R"({"x":{"y":[1,-2,{"z":"w"}],"t":true,"f":false,"n":null},"id":"i","text":"t"})",
        // A leading U+FEFF: the text's is a byte-order mark, a member's is dropped as one.
        "\xEF\xBB\xBF{\"id\":\"b\"}",
        "{\"id\":\"\xEF\xBB\xBFx\",\"text\":\"\\ufeffy\",\"contentDelta\":\"\\uFEFF[]\"}",
        // Left to the tree: members of other kinds, reals, deep nesting.
        R"({"id":7,"text":true,"contentDelta":{"ops":[]}})",
        R"({"id":"i","plainText":["a"]})",
        R"({"n":2.5,"id":"i"})",
        R"({"n":1e400,"id":"i"})",
        R"({"n":184467440737095516160,"id":"i"})",
        R"({"x":)" + deep + R"(,"id":"d"})",
        // Malformed, or no object.
        R"({"id":"a")",
        R"({"id":"a",})",
        R"({"id":"a"} x)",
        R"({"id":"a" "text":"b"})",
        R"({"id":"\x"})",
        R"({"id":"a\u12"})",
        R"({"id":"\ud83d"})",
        R"({"id":nul})",
        "{\"id\":\"\xC0\x80\"}",
        "{\"id\":\"a\x01\"}",
        std::string("{\"id\":\"a\0\"}", 10),
        " \xEF\xBB\xBF{\"id\":\"b\"}",
        "[1]",
        R"("text")",
        "5",
        "",
        "   ",
    };
    for (const std::string &text : rows) {
        // At most 80 bytes go into the trace, which keeps the long rows from flooding a failure
        // message. Starting at 0 is valid for the empty row too.
        SCOPED_TRACE(text.substr(0, 80));
        const rich_text::EmbedValue value{"proposition", text};
        // The slow path builds the embed and reads it through its JSON tree; membersOf below is
        // the short cut that must give the same three members.
        const PropositionBlockEmbed::Members tree =
            PropositionBlockEmbed::fromValue(value).members();
        const PropositionBlockEmbed::Members read = PropositionBlockEmbed::membersOf(value);
        EXPECT_EQ(read.id, tree.id);
        EXPECT_EQ(read.text, tree.text);
        EXPECT_EQ(read.contentDelta, tree.contentDelta);
        // Skipping the texts must not change the id, even where the text is malformed or is left
        // to the tree.
        EXPECT_EQ(PropositionBlockEmbed::membersOf(value, PropositionBlockEmbed::Texts::skipped).id,
                  tree.id);
    }
    // The loop proves only that both readings agree, so both could be wrong in the same way. These
    // two checks compare with the known long text, once for an object value and once for its
    // dumped form.
    EXPECT_EQ(PropositionBlockEmbed::membersOf({"proposition", large}).text,
              QString::fromStdString(longText))
        << "an object is read as the tree reads it";
    EXPECT_EQ(PropositionBlockEmbed::membersOf({"proposition", large.dump()}).text,
              QString::fromStdString(longText));
}

TEST(PropositionEmbedBuilder, TheLedgerWordingWinsAndTheCitationKeepsItReadable) {
    // Every source holds a different wording, so the result alone tells which one was chosen. The
    // two copies below remove the sources one at a time, first the delta and then plainText.
    const delta::Json frozen = {{"id", kId.toStdString()},
                                {"plainText", "冻结的文字"},
                                {"text", "另一份"},
                                {"contentDelta", R"([{"insert":"冻结的表述\n"}])"}};
    delta::Json withoutDelta = frozen;
    withoutDelta["contentDelta"] = nullptr;
    delta::Json onlyText = withoutDelta;
    // The member is erased rather than emptied, because an empty plainText would still win over
    // text.
    onlyText.erase("plainText");
    // A matching ledger entry is tried first, its delta before its trimmed text. An entry with
    // nothing visible in either gives way to the frozen plainText, not to the frozen delta; the
    // frozen delta is used when the id is not in the ledger. In the upper-case row the ids name
    // the same UUID but differ as text, so the entry 账本 is passed over.
    const struct {
        const char *name;
        std::optional<QList<std::shared_ptr<protocol::SolutionProposition>>> ledger;
        delta::Json payload;
        QString expected;
    } cases[] = {
        {"edited in the ledger", QList{proposition(kId, "旧", kDelta)}, frozen, kDelta},
        {"ledger text when its delta is blank", QList{proposition(kId, " 账本文字 ", "  ")}, frozen,
         "账本文字"},
        {"a ledger entry with nothing visible",
         QList{proposition(kId, " ", R"([{"insert":" \n"}])")}, frozen, "冻结的文字"},
        {"left the ledger: the frozen delta",
         QList{proposition(QUuid::createUuid().toString(), "x")}, frozen,
         R"([{"insert":"冻结的表述\n"}])"},
        {"no ledger: plainText", std::nullopt, withoutDelta, "冻结的文字"},
        {"an empty ledger: text", QList<std::shared_ptr<protocol::SolutionProposition>>{}, onlyText,
         "另一份"},
        {"the id compared exactly", QList{proposition(kId, "账本")},
         delta::Json{{"id", kId.toUpper().toStdString()}, {"plainText", "大写引用"}}, "大写引用"},
        {"nothing at all", std::nullopt, delta::Json::object(), ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Finding the wording needs no tracker, so none is given.
        const PropositionEmbedBuilder builder(nullptr, flowWithLedger(row.ledger));
        EXPECT_EQ(builder.wordingOf(embed(row.payload)), row.expected);
    }
}

TEST(PropositionEmbedBuilder, ATapTracksTheCitationAndItsChipBecomesActive) {
    const auto flow = flowWithLedger(QList{proposition(kId, "命题")});
    auto tracker = std::make_shared<PropositionTracker>();
    int notified = 0;
    tracker->addListener([&] { ++notified; });
    const PropositionEmbedBuilder builder(tracker, flow);
    const auto cited = embed({{"id", kId.toStdString()}});
    // The id is written without braces like kId, so the two differ by value and not by form.
    const auto other =
        embed({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}});
    const auto empty = embed(delta::Json::object());

    EXPECT_FALSE(builder.isActive(cited));
    builder.activate(empty);
    EXPECT_EQ(notified, 0) << "an empty id does nothing";
    builder.activate(cited);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(tracker->activePropositionId(), kId);
    EXPECT_TRUE(builder.isActive(cited));
    EXPECT_FALSE(builder.isActive(other));
    EXPECT_FALSE(builder.isActive(empty));
    EXPECT_FALSE(PropositionEmbedBuilder(nullptr, flow).isActive(cited)) << "no tracker";

    // With a segment scope the uses outside it are left out.
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->propositionIds = QList<QUuid>{QUuid::fromString(kId)};
    auto scoped = flowWithLedger(QList{proposition(kId, "命题")});
    scoped->segments = {segment};
    // The tracker already follows this id. Activating it again through another builder does not
    // switch it off but collects the uses anew from the scoped flow.
    PropositionEmbedBuilder(tracker, scoped).activate(cited);
    // The one segment names the proposition only in its propositionIds, which is why the single
    // use has the segment itself as its source.
    EXPECT_EQ(tracker->occurrences().size(), 1);
    EXPECT_EQ(tracker->occurrences()[0].source, node_editing::OccurrenceSource::segment);
    // An empty set is a scope that admits no segment, unlike an omitted scope, which sets no
    // limit. The uses go to zero, but the proposition stays the active one.
    PropositionEmbedBuilder(tracker, scoped, QSet<QUuid>{}).activate(cited);
    EXPECT_TRUE(tracker->occurrences().isEmpty());
    EXPECT_EQ(tracker->activePropositionId(), kId);
}

}  // namespace
}  // namespace solution_flow_test
