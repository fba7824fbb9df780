// The records that open a node's content: the content source's kinds, ids and failures, the
// flow source's order of preference, and the effective index and source of the arguments.

#include "lib/state/state.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/content_init_args.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <gtest/gtest.h>

#include <functional>

namespace node_editing {
namespace {

// Sets nothing but scopeRefId, which serves as the flow's label: namesOf reads it back, so the
// tests compare flows by readable names rather than by pointer.
ConstFlowPtr flowNamed(const QString &name) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeRefId = name;
    return flow;
}

// Keeps the order of the flows, so a comparison with an expected list checks order and count as
// well as the names. Each pointer is dereferenced, so none may be null.
QStringList namesOf(const QList<ConstFlowPtr> &flows) {
    QStringList names;
    for (const auto &flow : flows)
        names.push_back(flow->scopeRefId);
    return names;
}

// What a call gives: its value, or the text of its state error.
template <class F>
QString outcome(F call) {
    // Turning the number into text lets one expected column hold either result: an id of 7 becomes
    // "7", a refusal becomes its message. Only StateError is caught, so another kind of exception
    // leaves the helper and fails the test.
    try {
        return QString::number(call());
    } catch (const state::StateError &error) {
        // The messages are Chinese text, so the bytes of what() have to be read as UTF-8 to match
        // the expected strings.
        return QString::fromUtf8(error.what());
    }
}

TEST(ProblemContentSource, KindsIdsAndFailures) {
    struct SourceCase {
        const char *name;
        ProblemContentSource source;
        // The two id columns hold what outcome gives: the id in decimal digits, or the error text
        // when that source refuses to give the id.
        QString kind, spectrumId, productId;
    };
    // The last row is built field by field, because the factories always pair a kind with its id.
    // It has the owned kind, no spectrum id and a product id of 42. Both requests are still
    // refused, which shows that having the product id is not enough: the kind must match too.
    const std::vector<SourceCase> cases{
        {"owned", ProblemContentSource::ownedSpectrum(7), "ProblemContentSourceKind.ownedSpectrum",
         "7", "当前内容来源不提供 spectrumProductId"},
        {"published", ProblemContentSource::publishedProduct(42),
         "ProblemContentSourceKind.publishedProduct", "当前内容来源不提供 spectrumId", "42"},
        {"disabled", ProblemContentSource::disabled(), "ProblemContentSourceKind.disabled",
         "当前内容来源不提供 spectrumId", "当前内容来源不提供 spectrumProductId"},
        {"owned without its id",
         {ProblemContentSourceKind::ownedSpectrum, std::nullopt, 42},
         "ProblemContentSourceKind.ownedSpectrum",
         "当前内容来源不提供 spectrumId",
         "当前内容来源不提供 spectrumProductId"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toString(row.source.kind), row.kind);
        EXPECT_EQ(outcome([&] { return row.source.requireSpectrumId(); }), row.spectrumId);
        EXPECT_EQ(outcome([&] { return row.source.requireSpectrumProductId(); }), row.productId);
    }
    // Sources compare by value, kind included: the same number 7 under another kind is a different
    // source.
    EXPECT_EQ(ProblemContentSource::ownedSpectrum(7), ProblemContentSource::ownedSpectrum(7));
    EXPECT_NE(ProblemContentSource::ownedSpectrum(7), ProblemContentSource::ownedSpectrum(8));
    EXPECT_NE(ProblemContentSource::ownedSpectrum(7), ProblemContentSource::publishedProduct(7));
}

TEST(PreviewFlowSource, PrefersTheReadersAnswerThenTheStoredFlows) {
    // A source is written as a pair: the stored flows, then a reader that may be left empty.
    struct FlowCase {
        const char *name;
        PreviewFlowSource source;
        QStringList expected;
    };
    const QList<ConstFlowPtr> stored{flowNamed("stored")};
    const QList<ConstFlowPtr> live{flowNamed("live")};
    // The reader's result is optional, and the last two rows show why. No value means the reader
    // does not know, so the stored flows are used; an empty list is a real answer and hides the
    // stored flow. The capturing lambda holds live by reference, which works because live is
    // declared first and outlives the rows.
    const std::vector<FlowCase> cases{
        {"nothing", {}, {}},
        {"stored only", {stored, {}}, {"stored"}},
        {"a reader with an answer", {stored, [&] { return std::optional(live); }}, {"live"}},
        {"a reader without an answer",
         {stored, [] { return std::optional<QList<ConstFlowPtr>>(); }},
         {"stored"}},
        {"a reader answering an empty list",
         {stored, [] { return std::optional(QList<ConstFlowPtr>{}); }},
         {}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(namesOf(row.source.resolve()), row.expected);
    }
}

TEST(ContentInitArgs, EffectiveIndexSourceAndFlows) {
    // The two indexes hold the same default contents, but shared pointers compare by address, so
    // the checks below can tell which of the two was returned.
    const auto opened = std::make_shared<const mindmap::MindmapIndex>();
    const auto latest = std::make_shared<const mindmap::MindmapIndex>();
    ContentInitArgs args;
    // With no content source set, the effective one is derived from this id: 7 gives
    // ownedSpectrum(7).
    args.spectrumId = 7;
    args.index = opened;
    EXPECT_EQ(args.effectiveIndex(), opened);
    EXPECT_EQ(args.effectiveContentSource(), ProblemContentSource::ownedSpectrum(7));
    EXPECT_TRUE(args.effectiveSolutionFlows().isEmpty());

    // A reader that is set but returns null must not hide the index the arguments were opened
    // with.
    args.latestIndexReader = [] { return ConstIndexPtr(); };
    EXPECT_EQ(args.effectiveIndex(), opened) << "a reader without an index";
    args.latestIndexReader = [latest] { return latest; };
    EXPECT_EQ(args.effectiveIndex(), latest);

    // The spectrum id is still 7 here, so readonly outranks the owned source derived from it. The
    // explicit source set next outranks readonly in turn.
    args.viewerReadonly = true;
    EXPECT_EQ(args.effectiveContentSource(), ProblemContentSource::disabled());
    args.contentSource = ProblemContentSource::publishedProduct(42);
    EXPECT_EQ(args.effectiveContentSource(), ProblemContentSource::publishedProduct(42));

    // Without a reader the stored flows are the effective ones.
    args.flowSource = PreviewFlowSource{QList{flowNamed("stored")}, {}};
    EXPECT_EQ(namesOf(args.effectiveSolutionFlows()), QStringList{"stored"});
}

TEST(ContentInitArgs, CopyWithReplacesTheNodeAndKeepsTheRest) {
    const auto opened = std::make_shared<const mindmap::MindmapIndex>();
    const auto latest = std::make_shared<const mindmap::MindmapIndex>();
    ContentInitArgs args;
    args.spectrumId = 7;
    args.index = opened;
    // The fields get values of their own, so that one left behind by copyWith shows up as a
    // difference in the copies.
    args.initialProblemIndex = 2;
    args.viewerReadonly = true;
    args.contentSource = ProblemContentSource::publishedProduct(42);
    args.learningSpectrumId = 9;
    args.viewerPreviewSource =
        ViewerPreviewSource{ViewerPreviewSourceKind::authorAnalytics, 9, std::int64_t{42}};
    args.latestIndexReader = [latest] { return latest; };
    const auto child = std::make_shared<const protocol::ServerNode>();

    // The second argument replaces the index; when it is left out, the copy keeps the one from
    // args.
    const auto sameIndex = args.copyWith(child);
    const auto newIndex = args.copyWith(child, latest);
    for (const auto &copy : {sameIndex, newIndex}) {
        EXPECT_NE(copy.get(), &args);
        EXPECT_EQ(copy->node, child);
        EXPECT_EQ(copy->spectrumId, 7);
        EXPECT_EQ(copy->initialProblemIndex, 2);
        EXPECT_TRUE(copy->viewerReadonly);
        EXPECT_EQ(copy->contentSource, ProblemContentSource::publishedProduct(42));
        EXPECT_EQ(copy->learningSpectrumId, 9);
        // An assertion that stops the test, because the lines after it dereference the optional.
        ASSERT_TRUE(copy->viewerPreviewSource);
        EXPECT_EQ(toString(copy->viewerPreviewSource->kind),
                  "ViewerPreviewSourceKind.authorAnalytics");
        EXPECT_EQ(copy->viewerPreviewSource->spectrumProductId, 42);
        // This holds even for sameIndex, whose own index is still opened, because the reader wins
        // over the field. The index fields are therefore checked directly after the loop.
        EXPECT_EQ(copy->effectiveIndex(), latest) << "the reader is carried over";
    }
    EXPECT_EQ(sameIndex->index, opened);
    EXPECT_EQ(newIndex->index, latest);
    EXPECT_EQ(toString(ViewerPreviewSourceKind::viewer), "ViewerPreviewSourceKind.viewer");
}

}  // namespace
}  // namespace node_editing
