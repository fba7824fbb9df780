/*
 * Turns a tree of evidence stages into a header and lines of title deltas that state the
 * conditions. NarrativeBuilder first finds which stages are empty and then builds one combined
 * line per stage, both from the leaves up; generateFromStages() drops the empty top-level stages
 * and chooses the layout by how many remain. Stages are keyed by address, so the tree must stay
 * alive and unchanged while a builder is in use.
 */
#include "services/node_editing/solution_flow/condition_narrative_generator.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"

#include <QHash>

#include <utility>
#include <vector>

namespace node_editing {

namespace {

using NarrativeStagePtr = std::shared_ptr<protocol::SolutionEvidenceStage>;
using NarrativeStageList = QList<NarrativeStagePtr>;

const QString knownConditionsHeader = QStringLiteral("基于以下已知条件：");

// A cited proposition counts as filled by its id alone, even when its text turns out empty;
// parts() handles that case later.
bool isEvidenceFilled(const protocol::SolutionEvidenceItem &item) {
    return item.propositionId.has_value() || !evidencePremiseToPlainText(item).isEmpty();
}

// Returns a reference, so the empty list has to be static to outlive the call.
const NarrativeStageList &childrenOf(const protocol::SolutionEvidenceStage &stage) {
    static const NarrativeStageList none;
    return stage.childStages ? *stage.childStages : none;
}

// Each stage of the trees below `roots` in post-order (children before their parent), walked
// with an explicit stack.
using StageRoots = std::vector<const protocol::SolutionEvidenceStage *>;

// Null stages are dropped here, so the walk can dereference each root without a test.
StageRoots rootsOf(const NarrativeStageList &stages) {
    StageRoots roots;
    for (const auto &stage : stages)
        if (stage)
            roots.push_back(stage.get());
    return roots;
}

// A stage is pushed twice, first to be expanded and then beneath its children, and is put out at
// the second visit. Pushing in reverse keeps the order of siblings: A with children B and C gives
// B, C, A.
std::vector<const protocol::SolutionEvidenceStage *> postOrder(const StageRoots &roots) {
    std::vector<const protocol::SolutionEvidenceStage *> order;
    std::vector<std::pair<const protocol::SolutionEvidenceStage *, bool>> stack;
    for (auto root = roots.rbegin(); root != roots.rend(); ++root)
        stack.emplace_back(*root, false);
    while (!stack.empty()) {
        auto [stage, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            order.push_back(stage);
            continue;
        }
        stack.emplace_back(stage, true);
        const auto &children = childrenOf(*stage);
        for (qsizetype k = children.size() - 1; k >= 0; --k)
            if (children[k])
                stack.emplace_back(children[k].get(), false);
    }
    return order;
}

// The emptiness of every stage below `roots`.
QHash<const protocol::SolutionEvidenceStage *, bool> emptinessOf(const StageRoots &roots) {
    // A stage is non-empty when it has a filled item or a non-empty child. Post-order guarantees
    // that the children's answers are in the hash before the parent asks.
    QHash<const protocol::SolutionEvidenceStage *, bool> empty;
    for (const auto *stage : postOrder(roots)) {
        bool isEmpty = true;
        for (const auto &item : stage->evidences)
            if (item && isEvidenceFilled(*item)) {
                isEmpty = false;
                break;
            }
        if (isEmpty)
            for (const auto &child : childrenOf(*stage))
                if (child && !empty.value(child.get(), true)) {
                    isEmpty = false;
                    break;
                }
        empty.insert(stage, isEmpty);
    }
    return empty;
}

class NarrativeBuilder {
public:
    // The ledger is held by reference and must outlive the builder. empty_ has to be ready before
    // the body runs, because buildCombinedLine() reaches it through parts().
    NarrativeBuilder(const NarrativeStageList &roots, const PropositionLedger &ledger)
        : ledger_(ledger)
        , empty_(emptinessOf(rootsOf(roots))) {
        // Every combined line below the roots, children first: each reads its children's.
        for (const auto *stage : postOrder(rootsOf(roots)))
            combined_.insert(stage, buildCombinedLine(*stage));
    }

    bool isEmpty(const protocol::SolutionEvidenceStage &stage) const {
        return empty_.value(&stage, true);
    }

    // The stage's own items, then the combined lines of its non-empty children.
    QList<QString> parts(const protocol::SolutionEvidenceStage &stage) const {
        // Items that resolve to no delta are skipped, so the list can be empty even for a stage
        // that isEmpty() calls filled.
        QList<QString> parts;
        for (const auto &item : stage.evidences)
            if (item)
                if (auto delta = resolveEvidenceDisplayDelta(*item, ledger_))
                    parts.append(std::move(*delta));
        // A child whose items all read as nothing (a cited proposition without text) adds no
        // empty part to the line.
        for (const auto &child : childrenOf(stage))
            if (child && !isEmpty(*child))
                if (const QString line = combined_.value(child.get());
                    !rich_text::titleDeltaToPlainText(line).trimmed().isEmpty())
                    parts.append(line);
        return parts;
    }

    QString combinedLine(const protocol::SolutionEvidenceStage &stage) const {
        return combined_.value(&stage);
    }

private:
    // A single part stands as it is, without wrapping words. Parts A and B become "满足 A 或 B 之一"
    // for `any`, else "（同时具备 A 和 B）", whose brackets keep a nested group together inside its
    // parent's line.
    QString buildCombinedLine(const protocol::SolutionEvidenceStage &stage) const {
        const auto all = parts(stage);
        if (all.isEmpty())
            return rich_text::plainTextToTitleDelta(QString());
        if (all.size() == 1)
            return all.first();
        if (stage.relation == protocol::SolutionEvidenceRelation::any)
            return joinTitleDeltas(all, QStringLiteral("满足 "), QStringLiteral(" 或 "),
                                   QStringLiteral(" 之一"));
        return joinTitleDeltas(all, QStringLiteral("（同时具备 "), QStringLiteral(" 和 "),
                               QStringLiteral("）"));
    }

    const PropositionLedger &ledger_;
    QHash<const protocol::SolutionEvidenceStage *, bool> empty_;
    QHash<const protocol::SolutionEvidenceStage *, QString> combined_;
};

}  // namespace

// Walks the whole subtree for one answer; for many stages of one tree the builder's stored answers
// are cheaper.
bool detail::isEvidenceStageEmpty(const protocol::SolutionEvidenceStage &stage) {
    return emptinessOf({&stage}).value(&stage, true);
}

ConditionNarrativeResult ConditionNarrativeGenerator::generateFromStages(
    const QList<std::shared_ptr<protocol::SolutionEvidenceStage>> &stages,
    const PropositionLedger &ledger) {
    const NarrativeBuilder builder(stages, ledger);
    QList<const protocol::SolutionEvidenceStage *> kept;
    for (const auto &stage : stages)
        if (stage && !builder.isEmpty(*stage))
            kept.append(stage.get());
    ConditionNarrativeResult result;
    if (kept.isEmpty()) {
        result.header = QStringLiteral("没有特定前置条件");
        return result;
    }
    // With one stage left, each part gets a line of its own and the relation is told by the
    // header, so the combined line is not used.
    if (kept.size() == 1) {
        result.header = kept.first()->relation == protocol::SolutionEvidenceRelation::any
                            ? QStringLiteral("当出现以下任意一种情况时：")
                            : knownConditionsHeader;
        result.lines = builder.parts(*kept.first());
        return result;
    }
    result.header = knownConditionsHeader;
    // With several stages each gets at most one line, so its relation has to be told inside that
    // line. A stage whose parts come out empty adds none.
    for (const auto *stage : kept) {
        const auto lines = builder.parts(*stage);
        if (lines.size() == 1)
            result.lines.append(lines.first());
        else if (lines.size() > 1)
            result.lines.append(builder.combinedLine(*stage));
    }
    return result;
}

}  // namespace node_editing
