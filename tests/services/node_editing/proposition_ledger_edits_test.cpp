// The ledger editor's changes as pure functions: which lists each emits, what the emitted
// entries hold, and which entries keep their identity.

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "services/node_editing/solution_flow/proposition_ledger_edits.h"
#include "support/qt_printers.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace proposition_ledger_edits_test {
namespace {

using flow_fixture::idOf;
using flow_fixture::nameOf;
using node_editing::LedgerEdit;
using node_editing::PropositionLedger;
using node_editing::SegmentList;
using node_editing::SegmentPtr;
using node_editing::detail::_SegmentPropUsage;

// The id, the plain text and the content all come from one name, so results can be compared by
// name.
node_editing::PropositionPtr proposition(const QString &name, QList<QUuid> links = {}) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->id = idOf(name);
    made->text = name;
    made->contentDelta = rich_text::plainTextToTitleDelta(name);
    made->linkedSegmentIds = std::move(links);
    return made;
}

// Fills the fields that deleting the proposition clears as well as those it must keep, so the
// tests can see both.
node_editing::EvidenceItemPtr citing(const QString &name) {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->premiseSource = protocol::SolutionEvidencePremiseSource::currentConditions;
    item->premiseText = name;
    item->premiseDelta = rich_text::plainTextToTitleDelta(name);
    item->propositionId = idOf(name);
    item->qualifierText = QStringLiteral("q");
    item->ruleOrActionText = QStringLiteral("rule");
    item->intermediateConclusionText = QStringLiteral("mid");
    return item;
}

// Leaving children out gives a stage with no child list at all, which is distinct from an empty
// list.
node_editing::EvidenceStagePtr
stage(QList<node_editing::EvidenceItemPtr> items,
      std::optional<QList<node_editing::EvidenceStagePtr>> children = std::nullopt) {
    auto made = std::make_shared<protocol::SolutionEvidenceStage>();
    made->relation = protocol::SolutionEvidenceRelation::all;
    made->evidences = std::move(items);
    made->childStages = std::move(children);
    return made;
}

node_editing::MatchClaimPtr claim(QList<node_editing::EvidenceStagePtr> stages) {
    auto made = std::make_shared<protocol::SolutionMatchClaim>();
    made->stages = std::move(stages);
    return made;
}

// The embed carries nothing but the id, written without braces.
QString embedOf(const QString &name) {
    return QStringLiteral(R"([{"insert":{"proposition":{"id":"%1"}}},{"insert":"\n"}])")
        .arg(idOf(name).toString(QUuid::WithoutBraces));
}

QStringList names(const PropositionLedger &ledger) {
    QStringList out;
    for (const auto &entry : ledger)
        out.append(entry->text);
    return out;
}

// Turns ids back into the names they were made from, so a failure shows "P" and not a UUID.
QStringList idNames(const QList<QUuid> &ids) {
    QStringList out;
    for (const QUuid &id : ids)
        out.append(nameOf(id));
    return out;
}

// "ledger" and/or "segments": what an edit emits, in emission order.
QStringList emitted(const LedgerEdit &edit) {
    QStringList kinds;
    if (edit.ledger)
        kinds.append(QStringLiteral("ledger"));
    if (edit.segments)
        kinds.append(QStringLiteral("segments"));
    return kinds;
}

// Usage is gathered from two places: the evidence items of the match claims count as conditions,
// and the proposition embeds in the segment's texts count as body.
TEST(SegmentPropUsage, ReasonsNameConditionsBodyOrBoth) {
    SegmentPtr segment = flow_fixture::logical(QStringLiteral("S"));
    // The outer stage has no items of its own. C and B sit in its child, so they are found only if
    // nested stages are walked.
    segment->matchClaims = {
        claim({stage({}, QList<node_editing::EvidenceStagePtr>{
                             stage({citing(QStringLiteral("C")), citing(QStringLiteral("B"))})})})};
    segment->derivationDelta = embedOf(QStringLiteral("D"));
    // B is cited in the conditions and embedded here as well, which calls for the combined
    // message.
    segment->outputDelta = embedOf(QStringLiteral("B"));
    // Text that cannot be read as a delta must contribute no ids and must not spoil those found in
    // the other texts.
    segment->narrativeDelta = QStringLiteral("not a delta");
    const _SegmentPropUsage usage = _SegmentPropUsage::fromSegment(segment.get());
    const struct {
        const char *name;
        std::optional<QString> reason;
    } rows[] = {
        {"C", QStringLiteral("该命题仍被当前环节的条件引用，请先移除条件引用后再解绑")},
        {"D", QStringLiteral("该命题仍被当前环节的正文引用，请先移除正文引用后再解绑")},
        {"B", QStringLiteral("该命题仍被当前环节的条件和正文引用，请先移除引用后再解绑")},
        {"N", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QUuid id = idOf(QString::fromUtf8(row.name));
        EXPECT_EQ(usage.disabledReason(id), row.reason);
        // The two answers must agree: a proposition is used exactly when there is a reason against
        // unlinking it.
        EXPECT_EQ(usage.isUsed(id), row.reason.has_value());
    }
    // The body's ids are read in any letter case.
    SegmentPtr upper = flow_fixture::logical(QStringLiteral("U"));
    // Upper-casing the whole JSON also changes its keys and turns the escape \n into \N, which is
    // not valid JSON. These are put back, so that only the hex digits of the id stay in upper
    // case.
    upper->outputDelta = embedOf(QStringLiteral("D"))
                             .toUpper()
                             .replace(QStringLiteral("INSERT"), QStringLiteral("insert"))
                             .replace(QStringLiteral("PROPOSITION"), QStringLiteral("proposition"))
                             .replace(QStringLiteral("\"ID\""), QStringLiteral("\"id\""))
                             .replace(QStringLiteral("\\N"), QStringLiteral("\\n"));
    EXPECT_TRUE(_SegmentPropUsage::fromSegment(upper.get()).isUsed(idOf(QStringLiteral("D"))));
    // A missing segment uses nothing.
    EXPECT_FALSE(_SegmentPropUsage::fromSegment(nullptr).isUsed(idOf(QStringLiteral("D"))));
}

// A new proposition is linked from both sides: it lists the segment, and the segment lists it.
TEST(LedgerEdits, CreateLinksBothSidesAndBlankCreatesNothing) {
    SegmentPtr selected = flow_fixture::logical(QStringLiteral("S"));
    // The segment starts without a list, so the edit has to create one to hold the new id.
    selected->propositionIds = std::nullopt;
    SegmentPtr other = flow_fixture::logical(QStringLiteral("O"));
    const PropositionLedger ledger = {proposition(QStringLiteral("甲"))};
    const SegmentList segments = {other, selected};

    const LedgerEdit made = node_editing::createPropositionEdit(
        ledger, segments, selected, rich_text::titleToDocument(QStringLiteral("  乙  ")));
    EXPECT_EQ(emitted(made), (QStringList{"ledger", "segments"}));
    ASSERT_EQ(made.ledger->size(), 2);
    const auto &created = made.ledger->last();
    // The spaces around the typed text are trimmed.
    EXPECT_EQ(created->text, QStringLiteral("乙"));
    EXPECT_EQ(created->linkedSegmentIds, QList<QUuid>{selected->id});
    EXPECT_EQ(created->id.version(), QUuid::Random);
    // The segment that was not selected is passed on as the same object, not a copy.
    EXPECT_EQ(made.segments->at(0), other);
    EXPECT_EQ(made.segments->at(1)->propositionIds, QList<QUuid>{created->id});

    // With nothing selected there is no segment to change, so only the ledger is emitted.
    const LedgerEdit unselected = node_editing::createPropositionEdit(
        ledger, segments, nullptr, rich_text::titleToDocument(QStringLiteral("丙")));
    EXPECT_EQ(emitted(unselected), QStringList{"ledger"});
    EXPECT_TRUE(unselected.ledger->last()->linkedSegmentIds.isEmpty());

    // Spaces and line feeds alone count as blank, and the edit emits neither list.
    EXPECT_TRUE(node_editing::createPropositionEdit(
                    ledger, segments, selected, rich_text::titleToDocument(QStringLiteral(" \n")))
                    .isEmpty());
}

// The proposition's own links decide whether a toggle links or unlinks. The segment's list merely
// follows.
TEST(LedgerEdits, ToggleLinksBothListsAndRefusesToUnlinkWhatTheSegmentUses) {
    const QUuid s = idOf(QStringLiteral("S"));
    struct Row {
        const char *name;
        QList<QUuid> links;                      // of the proposition P
        std::optional<QList<QUuid>> segmentIds;  // propositionIds of S
        bool cited;                              // an evidence item of S cites P
        QStringList expectedEmits;
        QStringList expectedLinks;       // P's links afterwards
        QStringList expectedSegmentIds;  // S's ids afterwards, when emitted
    };
    // In the second row P is not linked to S although S lists it, so the toggle links, and S needs
    // no change. In the fourth, P is linked but missing from S, so it unlinks, again without
    // touching S. The expected links and ids are compared only when the edit emits the list
    // concerned.
    const Row rows[] = {
        {"link", {}, std::nullopt, false, {"ledger", "segments"}, {"S"}, {"P"}},
        {"link, the segment lists it already",
         {idOf("X")},
         QList<QUuid>{idOf("P")},
         false,
         {"ledger"},
         {"X", "S"},
         {}},
        {"unlink",
         {s},
         QList<QUuid>{idOf("Q"), idOf("P")},
         false,
         {"ledger", "segments"},
         {},
         {"Q"}},
        {"unlink, missing from the segment",
         {s},
         QList<QUuid>{idOf("Q")},
         false,
         {"ledger"},
         {},
         {}},
        {"unlink refused while cited", {s}, QList<QUuid>{idOf("P")}, true, {}, {"S"}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SegmentPtr selected = flow_fixture::logical(QStringLiteral("S"));
        selected->propositionIds = row.segmentIds;
        if (row.cited)
            selected->matchClaims = {claim({stage({citing(QStringLiteral("P"))})})};
        const auto p = proposition(QStringLiteral("P"), row.links);
        const auto q = proposition(QStringLiteral("Q"));
        const PropositionLedger ledger = {q, p};
        const SegmentList segments = {flow_fixture::logical(QStringLiteral("O")), selected};
        // The usage is read from the segment as it stands, and this is what makes the cited row
        // refuse.
        const LedgerEdit edit = node_editing::toggleSegmentLinkEdit(
            ledger, segments, selected, _SegmentPropUsage::fromSegment(selected.get()), *p);
        EXPECT_EQ(emitted(edit), row.expectedEmits);
        if (edit.ledger) {
            // The other entry must be the same object, as must the other segment below.
            EXPECT_EQ(edit.ledger->at(0), q);
            EXPECT_EQ(idNames(edit.ledger->at(1)->linkedSegmentIds), row.expectedLinks);
        }
        if (edit.segments) {
            EXPECT_EQ(edit.segments->at(0), segments[0]);
            EXPECT_EQ(idNames(edit.segments->at(1)->propositionIds.value()),
                      row.expectedSegmentIds);
        }
    }
    // Without a selected segment there is nothing to link to.
    EXPECT_TRUE(
        node_editing::toggleSegmentLinkEdit({}, {}, nullptr, {}, *proposition(QStringLiteral("P")))
            .isEmpty());
}

TEST(LedgerEdits, DeletingAnUnusedPropositionEmitsTheLedgerOnly) {
    SegmentPtr a = flow_fixture::logical(QStringLiteral("A"));
    a->propositionIds = QList<QUuid>{idOf(QStringLiteral("K"))};
    a->matchClaims = {claim({stage({citing(QStringLiteral("K"))})})};
    const SegmentList segments = {a, flow_fixture::logical(QStringLiteral("B"))};
    const PropositionLedger ledger = {proposition(QStringLiteral("K")),
                                      proposition(QStringLiteral("U"))};
    // U is in the ledger but no segment lists or cites it, so the segments need not be emitted.
    const LedgerEdit edit =
        node_editing::deletePropositionEdit(ledger, segments, idOf(QStringLiteral("U")));
    EXPECT_EQ(emitted(edit), QStringList{"ledger"});
    EXPECT_EQ(names(*edit.ledger), QStringList{"K"});
    // Comparing the data pointers shows that the list was neither rebuilt nor detached when
    // nothing in it refers to the deleted id.
    const SegmentList same = node_editing::cleanRefs(segments, {idOf(QStringLiteral("U"))}, {});
    EXPECT_EQ(same.constData(), segments.constData()) << "the given list itself";
}

// Segments are shared pointers, so an edit must copy what it changes. Only the objects on the way
// down to the cited item are replaced, and everything beside that path is shared with the input.
TEST(LedgerEdits, DeletingACitedPropositionClearsItsItemsAndRecomputesTheConditions) {
    const auto kept = citing(QStringLiteral("K"));
    const auto cited = citing(QStringLiteral("P"));
    const auto otherStage = stage({citing(QStringLiteral("K"))});
    const auto child = stage({kept, cited});
    // Places the citation two levels deep: claim 0, its second stage, that stage's child, and
    // there the second item.
    const auto top = stage({}, QList<node_editing::EvidenceStagePtr>{child});
    const auto untouchedClaim = claim({otherStage});
    SegmentPtr citingSegment = flow_fixture::logical(QStringLiteral("A"));
    citingSegment->matchClaims = {claim({otherStage, top}), untouchedClaim};
    citingSegment->propositionIds = QList<QUuid>{idOf(QStringLiteral("K"))};
    // A value that no recomputation would give, so it cannot survive unnoticed.
    citingSegment->currentConditionsDelta = QStringLiteral("stale");
    citingSegment->outputDelta = embedOf(QStringLiteral("P"));
    // Lists P but has no claims, which separates cleaning the list from clearing evidence.
    SegmentPtr linking = flow_fixture::logical(QStringLiteral("L"));
    linking->propositionIds = QList<QUuid>{idOf(QStringLiteral("P")), idOf(QStringLiteral("K"))};
    SegmentPtr unlisted = flow_fixture::logical(QStringLiteral("N"));
    unlisted->propositionIds = QList<QUuid>{};
    SegmentPtr absent = flow_fixture::logical(QStringLiteral("M"));
    const SegmentList segments = {citingSegment, linking, unlisted, absent};
    const PropositionLedger ledger = {proposition(QStringLiteral("K")),
                                      proposition(QStringLiteral("P"))};

    const LedgerEdit edit =
        node_editing::deletePropositionEdit(ledger, segments, idOf(QStringLiteral("P")));
    ASSERT_EQ(emitted(edit), (QStringList{"ledger", "segments"}));
    EXPECT_EQ(names(*edit.ledger), QStringList{"K"});
    const SegmentList &out = *edit.segments;
    ASSERT_EQ(out.size(), 4);
    // Neither of these two segments refers to P, so both come back as the same objects.
    EXPECT_EQ(out[2], unlisted);
    EXPECT_EQ(out[3], absent);

    const SegmentPtr &a = out[0];
    // Has to be a new object, since its claims differ from the input's.
    ASSERT_NE(a, citingSegment);
    EXPECT_EQ(idNames(a->propositionIds.value()), QStringList{"K"});
    EXPECT_EQ(a->outputDelta, citingSegment->outputDelta) << "embeds in texts stay";
    EXPECT_EQ(a->matchClaims[1], untouchedClaim);
    ASSERT_NE(a->matchClaims[0], citingSegment->matchClaims[0]);
    // The first stage sits in a claim that was rebuilt, yet it is itself reused because it does
    // not cite P.
    EXPECT_EQ(a->matchClaims[0]->stages[0], otherStage);
    const auto &newChild = a->matchClaims[0]->stages[1]->childStages.value()[0];
    EXPECT_EQ(newChild->evidences[0], kept);
    // The item is emptied and not removed. Everything taken from the proposition goes, the
    // qualifier included, while the rule, the conclusion and the premise source stay.
    const auto &cleared = newChild->evidences[1];
    EXPECT_FALSE(cleared->propositionId.has_value());
    EXPECT_FALSE(cleared->qualifierText.has_value());
    EXPECT_FALSE(cleared->premiseDelta.has_value());
    EXPECT_EQ(cleared->premiseText, QString());
    EXPECT_EQ(cleared->premiseSource, cited->premiseSource);
    EXPECT_EQ(cleared->ruleOrActionText, QStringLiteral("rule"));
    EXPECT_EQ(cleared->intermediateConclusionText, QStringLiteral("mid"));
    EXPECT_EQ(cited->propositionId, idOf(QStringLiteral("P"))) << "the input stays as it was";
    // The conditions are composed from the cleaned claims and the shortened ledger. With either of
    // the old ones the deleted proposition could show up again.
    EXPECT_EQ(a->currentConditionsDelta,
              node_editing::composeConditionsDeltaFromClaims(a->matchClaims, *edit.ledger));
    const QString conditions = rich_text::titleDeltaToPlainText(a->currentConditionsDelta.value());
    // K's line shows the proposition's text with the qualifier "q" that citing gives each item.
    EXPECT_TRUE(conditions.contains(QStringLiteral("- K (q)"))) << conditions.toStdString();
    EXPECT_FALSE(conditions.contains(QStringLiteral("P (q)"))) << conditions.toStdString();

    const SegmentPtr &l = out[1];
    EXPECT_EQ(idNames(l->propositionIds.value()), QStringList{"K"});
    EXPECT_FALSE(l->currentConditionsDelta.has_value()) << "no claims give no conditions";
}

// The drop position is a gap in the list as it was before the move, from 0 to the length. Moving 0
// to 2 means before "3", which is index 1 once the entry has been taken out. Moving 1 to 2 drops
// the entry into the gap right behind itself and changes nothing.
TEST(LedgerEdits, ReorderMovesBeforeTheEntryAtTheDropPosition) {
    const PropositionLedger ledger = {proposition(QStringLiteral("1")),
                                      proposition(QStringLiteral("2")),
                                      proposition(QStringLiteral("3"))};
    const struct {
        int from, to;
        QStringList expected;
    } rows[] = {
        {0, 3, {"2", "3", "1"}}, {0, 2, {"2", "1", "3"}}, {2, 0, {"3", "1", "2"}},
        {1, 1, {"1", "2", "3"}}, {1, 2, {"1", "2", "3"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to);
        EXPECT_EQ(names(node_editing::reorderLedger(ledger, row.from, row.to)), row.expected);
    }
}

// Drafts may be confirmed after the segment they were made for has been edited or removed, so the
// target is looked up again in the current list.
TEST(LedgerEdits, DraftsGoToTheTargetAsItIsNowAndUnlinkedWhenItWentAway) {
    SegmentPtr target = flow_fixture::logical(QStringLiteral("T"));
    SegmentPtr selected = flow_fixture::logical(QStringLiteral("S"));
    // The same segment in a later state. The lookup has to return this one, or the edit would be
    // built on an outdated list of propositions.
    SegmentPtr targetNow = target->copyWith({.propositionIds = QList<QUuid>{idOf("K")}});
    const SegmentList segments = {selected, targetNow};
    EXPECT_EQ(node_editing::resolveDraftTargetSegment(target, selected, segments), targetNow);
    // With no target remembered, the selected segment takes its place.
    EXPECT_EQ(node_editing::resolveDraftTargetSegment(nullptr, selected, segments), selected);
    EXPECT_EQ(node_editing::resolveDraftTargetSegment(nullptr, nullptr, segments), nullptr);
    // A target that has gone gives no segment at all. It does not fall back to the selected one,
    // which would link the drafts to a segment they were not made for.
    EXPECT_EQ(node_editing::resolveDraftTargetSegment(target, selected, {selected}), nullptr);

    const PropositionLedger ledger = {proposition(QStringLiteral("K"))};
    const LedgerEdit all = node_editing::confirmAllDraftsEdit(
        ledger, segments, targetNow, {QStringLiteral("甲"), QStringLiteral("乙 [[math:x%5E2]]")});
    ASSERT_EQ(emitted(all), (QStringList{"ledger", "segments"}));
    ASSERT_EQ(all.ledger->size(), 3);
    EXPECT_EQ(all.ledger->at(1)->text, QStringLiteral("甲"));
    // The math marker in the draft text is turned into rich content instead of being kept as plain
    // characters only.
    EXPECT_TRUE(all.ledger->at(2)->contentDelta.value().contains(QStringLiteral("math")));
    EXPECT_EQ(all.segments->at(0), selected);
    // The new ids follow K, which was already listed, in the order of the drafts.
    EXPECT_EQ(all.segments->at(1)->propositionIds,
              (QList<QUuid>{idOf("K"), all.ledger->at(1)->id, all.ledger->at(2)->id}));
    EXPECT_EQ(all.ledger->at(2)->linkedSegmentIds, QList<QUuid>{target->id});

    // Without a target the proposition is still added to the ledger but has no links, and the
    // segments are not emitted.
    const LedgerEdit orphan =
        node_editing::confirmDraftEdit(ledger, segments, nullptr, QStringLiteral("丙"));
    EXPECT_EQ(emitted(orphan), QStringList{"ledger"});
    EXPECT_TRUE(orphan.ledger->last()->linkedSegmentIds.isEmpty());
    // An empty list of drafts changes nothing, even with a valid target.
    EXPECT_TRUE(node_editing::confirmAllDraftsEdit(ledger, segments, targetNow, {}).isEmpty());
}

}  // namespace
}  // namespace proposition_ledger_edits_test
