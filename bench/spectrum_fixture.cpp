/*
 * Builds a synthetic spectrum in memory, its nodes first and its flows after them, since each flow
 * takes the id of a node already in the list. Nodes are linked into a tree as they are appended,
 * and problem nodes receive problems with generated statements. One seeded generator is passed by
 * reference through the helpers, so the order of the calls decides which numbers end up in which
 * text.
 */
#include "spectrum_fixture.h"

#include "protocol/values/value_codec.h"

#include <random>

namespace bench {
namespace {

using namespace protocol;

// A Delta document of about 2 KB: Chinese text, a formula embed and attributed lines.
QString deltaStatement(std::mt19937_64 &random) {
    Json ops = Json::array();
    // The limit is on the serialised size, checked before each round. A round adds three whole
    // ops, so the text ends a little over 2,000 and its last op is always the line break.
    while (dumpJson(ops).size() < 2000) {
        ops.push_back(
            {{"insert", "已知函数 f(x) = x² − 2ax + 3，求 f(x) 在区间 [0, 2] 上的最小值。"}});
        ops.push_back({{"insert",
                        {{"formula", "\\frac{a}{b} + \\sqrt{x^2 + " +
                                         std::to_string(random() % 100) + "}"}}}});
        ops.push_back({{"insert", "\n"}, {"attributes", {{"list", "ordered"}}}});
    }
    return QString::fromStdString(dumpJson(ops));
}

std::shared_ptr<SolutionFlow> makeFlow(std::mt19937_64 &random, const QUuid &nodeId) {
    auto flow = std::make_shared<SolutionFlow>(SolutionFlow{
        .scopeKind = SolutionFlowScopeKind::problem,
        .scopeRefId = nodeId.toString(QUuid::WithoutBraces),
    });
    // Gives step-0 to step-3, with step-0 as the main segment and the other three as branches.
    for (int index = 0; index < 4; ++index) {
        flow->segments.push_back(std::make_shared<SolutionSegment>(SolutionSegment{
            .role = index == 0 ? SolutionSegmentRole::main : SolutionSegmentRole::branch,
            .currentConditionsDelta =
                QStringLiteral(R"([{"insert":"条件 %1\n"}])").arg(random() % 9),
            .derivationDelta = QStringLiteral(R"([{"insert":"由题意可得\n"}])"),
            .stepKey = QStringLiteral("step-%1").arg(index),
        }));
    }
    // Joins neighbours into a chain, 0 to 1, 1 to 2 and 2 to 3. It runs after the loop above
    // because an edge stores the ids of segments that must already exist.
    for (qsizetype index = 1; index < flow->segments.size(); ++index)
        flow->edges.push_back(std::make_shared<SolutionSegmentEdge>(SolutionSegmentEdge{
            .fromSegmentId = flow->segments[index - 1]->id,
            .toSegmentId = flow->segments[index]->id,
            .edgeType = SolutionSegmentEdgeType::next,
        }));
    flow->propositionLedger = QList<std::shared_ptr<SolutionProposition>>{
        std::make_shared<SolutionProposition>(SolutionProposition{
            .text = QStringLiteral("二次函数在对称轴处取得最值"),
            .linkedSegmentIds = {flow->segments[0]->id},
        })};
    return flow;
}

}  // namespace

std::shared_ptr<Spectrum> makeLargeSpectrum() {
    constexpr int nodeCount = 5000;
    constexpr int problemCount = 8000;
    constexpr int flowCount = 3000;
    // The fixed seed makes the random parts of the texts the same on each run. The UUIDs do not
    // draw from this generator.
    std::mt19937_64 random(7);
    auto spectrum = std::make_shared<Spectrum>(Spectrum{
        .id = 1,
        .spectrumName = QStringLiteral("高中数学·函数专题"),
        .description = QStringLiteral("函数的性质与应用"),
        .spectrumVersion = 42,
    });
    const QUuid authorId = newUuidV4();
    int problemsLeft = problemCount;
    for (int index = 0; index < nodeCount; ++index) {
        auto node = std::make_shared<ServerNode>(ServerNode{
            .title = QStringLiteral(R"([{"insert":"第%1节 二次函数\n"}])").arg(index),
            .tags = QList<QString>{QStringLiteral("年级:高一"), QStringLiteral("难度:中")},
        });
        // Three nodes in five carry problems; every other problem node carries two.
        const bool problemNode = index % 5 < 3;
        node->kind = problemNode ? ServerNodeKind::problem : ServerNodeKind::section;
        if (!problemNode)
            node->introBody = QStringLiteral(R"([{"insert":"本节介绍二次函数的图像与性质。\n"}])");
        // Within the first five nodes, indexes 0 and 2 get two problems, 1 gets one, and 3 and 4
        // are sections with none.
        const int problems = problemNode ? (index % 2 == 0 ? 2 : 1) : 0;
        for (int p = 0; p < problems && problemsLeft > 0; ++p, --problemsLeft) {
            auto content = std::make_shared<ProblemContent>(ProblemContent{
                .id = newUuidV4(),
                .content = deltaStatement(random),
                .answer = QStringLiteral(R"([{"insert":"最小值为 3 − a²\n"}])"),
                .authUserId = authorId,
            });
            // contentId repeats the id of the attached content; the two must stay equal.
            node->problems.push_back(std::make_shared<Problem>(Problem{
                .name = QStringLiteral("例题 %1").arg(p + 1),
                .content = content,
                .contentId = content->id,
            }));
        }
        // Each parent takes up to four children: nodes 1 to 4 go under 0, nodes 5 to 8 under 1.
        // The parent's index is always the smaller, so it is already in the list. Node 0 is the
        // only root.
        if (index > 0)
            spectrum->nodes[(index - 1) / 4]->childrenIds.push_back(node->id);
        else
            spectrum->rootNodeOrder.push_back(node->id);
        // Must stay last in the loop, as the move leaves node null.
        spectrum->nodes.push_back(std::move(node));
    }
    QList<std::shared_ptr<SolutionFlow>> flows;
    // Flows go to the first 3,000 nodes, sections included; flowCount must not exceed nodeCount,
    // or the index runs past the list.
    for (int index = 0; index < flowCount; ++index)
        flows.push_back(makeFlow(random, spectrum->nodes[index]->id));
    spectrum->solutionFlows = std::move(flows);
    return spectrum;
}

}  // namespace bench
