// Proposition citations: the payload's getters, the wording shown (the ledger's current one,
// else what the citation froze), the exact id comparison, and a tap that starts tracking, the
// chip of the tracked proposition being the active one.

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

const QString kId = QStringLiteral("0b9a7c1e-4d2f-4a6b-9c3d-5e6f7a8b9c0d");
const QString kDelta = QStringLiteral(R"([{"insert":"新的表述\n"}])");

std::shared_ptr<protocol::SolutionProposition> proposition(const QString &id, const QString &text,
                                                           std::optional<QString> delta = {}) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->id = QUuid::fromString(id);
    made->text = text;
    made->contentDelta = std::move(delta);
    return made;
}

std::shared_ptr<protocol::SolutionFlow>
flowWithLedger(std::optional<QList<std::shared_ptr<protocol::SolutionProposition>>> ledger) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->propositionLedger = std::move(ledger);
    return flow;
}

PropositionBlockEmbed embed(const delta::Json &payload) {
    return PropositionBlockEmbed{QString::fromStdString(payload.dump())};
}

TEST(PropositionBlockEmbed, TheCitationWritesItsFourMembersAndReadsThemBack) {
    const auto cited = proposition(kId, "  旧的表述 ");
    const delta::Json insert = PropositionBlockEmbed::fromProposition(*cited);
    ASSERT_TRUE(insert.contains("proposition")) << "a direct insert, not in the envelope";
    EXPECT_EQ(insert["proposition"].get<std::string>(),
              R"({"id":")" + kId.toStdString() +
                  R"(","plainText":"旧的表述","text":"旧的表述","contentDelta":null})");
    const auto read = PropositionBlockEmbed::fromValue(rich_text::openEmbed(insert));
    EXPECT_EQ(read.propositionId(), kId);
    EXPECT_EQ(read.propositionText(), "旧的表述");
    EXPECT_EQ(read.propositionContentDelta(), std::nullopt);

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

TEST(PropositionEmbedBuilder, TheLedgerWordingWinsAndTheCitationKeepsItReadable) {
    const delta::Json frozen = {{"id", kId.toStdString()},
                                {"plainText", "冻结的文字"},
                                {"text", "另一份"},
                                {"contentDelta", R"([{"insert":"冻结的表述\n"}])"}};
    delta::Json withoutDelta = frozen;
    withoutDelta["contentDelta"] = nullptr;
    delta::Json onlyText = withoutDelta;
    onlyText.erase("plainText");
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
    PropositionEmbedBuilder(tracker, scoped).activate(cited);
    EXPECT_EQ(tracker->occurrences().size(), 1);
    EXPECT_EQ(tracker->occurrences()[0].source, node_editing::OccurrenceSource::segment);
    PropositionEmbedBuilder(tracker, scoped, QSet<QUuid>{}).activate(cited);
    EXPECT_TRUE(tracker->occurrences().isEmpty());
    EXPECT_EQ(tracker->activePropositionId(), kId);
}

}  // namespace
}  // namespace solution_flow_test
