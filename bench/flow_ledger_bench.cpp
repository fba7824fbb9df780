// The proposition ledger and the stem editor at scale (a widget application, offscreen): a
// ledger of 500 propositions over 1,000 segments (every segment links two propositions and
// cites one in a nested stage; every proposition is linked by four segments): the panel built
// and laid out, a link toggled (the edit alone, and with the panel mounted again as the page
// does), a deletion through cleanRefs; candidates cut from 100,000 characters; "AI 提取建议" on a
// 50,000-character stem with 300 confirmed propositions; and ledgers of 500 and of 5,000
// propositions in a scrolling pane to its first painted frame.

#include "features/flow_editor/ledger/proposition_ledger_editor.h"
#include "features/flow_editor/ledger/stem_proposition_segment_editor.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_candidates.h"
#include "services/node_editing/solution_flow/proposition_ledger_edits.h"
#include "services/node_editing/solution_flow/stem_drafts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUuid>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using node_editing::PropositionLedger;
using node_editing::SegmentList;

constexpr int propositionCount = 500;
constexpr int segmentCount = 1000;

QUuid benchId(const QString &kind, int index) {
    static const QUuid space = QUuid::fromString(u"5a0e7c1d-2b3f-4a6e-9d8c-7b6a5f4e3d2c");
    return QUuid::createUuidV5(space, kind + QString::number(index));
}

struct LedgerFlow {
    PropositionLedger ledger;
    SegmentList segments;
};

// `propositions` entries over twice as many segments.
LedgerFlow ledgerFlow(int propositions = propositionCount) {
    const int segments = 2 * propositions;
    LedgerFlow flow;
    for (int p = 0; p < propositions; ++p) {
        auto proposition = std::make_shared<protocol::SolutionProposition>();
        proposition->id = benchId(QStringLiteral("p"), p);
        proposition->text = QStringLiteral("命题 %1：函数在区间上单调递增").arg(p);
        proposition->contentDelta = rich_text::plainTextToTitleDelta(proposition->text);
        flow.ledger.append(proposition);
    }
    for (int s = 0; s < segments; ++s) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = benchId(QStringLiteral("s"), s);
        segment->stepKey = QString::number(s);
        const auto &first = flow.ledger[s % propositions];
        const auto &second = flow.ledger[(s * 7 + 3) % propositions];
        segment->propositionIds = QList<QUuid>{first->id, second->id};
        first->linkedSegmentIds.append(segment->id);
        second->linkedSegmentIds.append(segment->id);
        auto item = std::make_shared<protocol::SolutionEvidenceItem>();
        item->propositionId = first->id;
        item->premiseText = first->text;
        auto child = std::make_shared<protocol::SolutionEvidenceStage>();
        child->evidences = {item};
        auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
        stage->childStages = QList<node_editing::EvidenceStagePtr>{child};
        auto claim = std::make_shared<protocol::SolutionMatchClaim>();
        claim->stages = {stage};
        segment->matchClaims = {claim};
        segment->outputDelta = rich_text::plainTextToTitleDelta(QStringLiteral("结论 %1。").arg(s));
        flow.segments.append(segment);
    }
    return flow;
}

// A themed window holding one column.
struct BenchWindow {
    QWidget window;
    QVBoxLayout *column;
    BenchWindow() {
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        column = new QVBoxLayout(&window);
        window.resize(560, 900);
        window.show();
        QApplication::processEvents();
    }
};

flow_editor::PropositionLedgerEditorInputs ledgerInputs(const LedgerFlow &flow) {
    flow_editor::PropositionLedgerEditorInputs inputs;
    inputs.ledger = flow.ledger;
    inputs.segments = flow.segments;
    inputs.selectedSegment = flow.segments[flow.segments.size() / 2];
    inputs.onLedgerChanged = [](const PropositionLedger &) {};
    inputs.onSegmentsChanged = [](const SegmentList &) {};
    return inputs;
}

void BM_LedgerPanelBuild(benchmark::State &state) {
    const LedgerFlow flow = ledgerFlow();
    BenchWindow host;
    for (auto _ : state) {
        auto *editor = new flow_editor::PropositionLedgerEditor(ledgerInputs(flow));
        host.column->addWidget(editor);
        // Polished and laid out, as before its first frame.
        QApplication::processEvents();
        state.PauseTiming();
        delete editor;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["propositions"] = propositionCount;
}
BENCHMARK(BM_LedgerPanelBuild)->Unit(benchmark::kMillisecond);

// The panel of range(0) propositions, 500 and 5,000, in a scrolling pane as the page holds it,
// from its construction to the pane's first frame painted into an image. Counter `rows`: the
// rows made.
void BM_LedgerToFirstPaint(benchmark::State &state) {
    const LedgerFlow flow = ledgerFlow(int(state.range(0)));
    BenchWindow host;
    auto *pane = new QScrollArea;
    pane->setWidgetResizable(true);
    host.column->addWidget(pane);
    QApplication::processEvents();
    QImage image(pane->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    qsizetype rows = 0;
    for (auto _ : state) {
        auto *editor = new flow_editor::PropositionLedgerEditor(ledgerInputs(flow));
        pane->setWidget(editor);
        QApplication::processEvents();
        pane->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        rows = editor->tiles().size();
        delete pane->takeWidget();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["propositions"] = double(flow.ledger.size());
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_LedgerToFirstPaint)
    ->ArgName("propositions")
    ->Arg(500)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

void BM_ToggleLinkEdit(benchmark::State &state) {
    const LedgerFlow flow = ledgerFlow();
    const auto &selected = flow.segments[segmentCount / 2];
    const auto usage = node_editing::detail::_SegmentPropUsage::fromSegment(selected.get());
    // Not linked to the selected segment: linking changes both lists.
    const auto &proposition = flow.ledger[1];
    for (auto _ : state) {
        node_editing::LedgerEdit edit = node_editing::toggleSegmentLinkEdit(
            flow.ledger, flow.segments, selected, usage, *proposition);
        benchmark::DoNotOptimize(edit);
    }
}
BENCHMARK(BM_ToggleLinkEdit)->Unit(benchmark::kMicrosecond);

// The toggle as the page runs it: the edit, then the panel mounted again with the new ledger
// (its 500 rows made again) and the new segments, laid out.
void BM_ToggleLinkRemounted(benchmark::State &state) {
    LedgerFlow flow = ledgerFlow();
    BenchWindow host;
    flow_editor::PropositionLedgerEditor *editor = nullptr;
    auto inputs = ledgerInputs(flow);
    inputs.onLedgerChanged = [&](const PropositionLedger &next) {
        flow.ledger = next;
        auto again = editor->inputs();
        again.ledger = next;
        editor->setInputs(again);
    };
    inputs.onSegmentsChanged = [&](const SegmentList &next) {
        flow.segments = next;
        auto again = editor->inputs();
        again.segments = next;
        for (const auto &segment : next)
            if (segment->id == again.selectedSegment->id)
                again.selectedSegment = segment;
        editor->setInputs(again);
    };
    editor = new flow_editor::PropositionLedgerEditor(inputs);
    host.column->addWidget(editor);
    QApplication::processEvents();
    for (auto _ : state) {
        editor->toggleSegmentLink(flow.ledger[1]);
        QApplication::processEvents();
    }
    delete editor;
}
BENCHMARK(BM_ToggleLinkRemounted)->Unit(benchmark::kMillisecond);

void BM_DeleteThroughCleanRefs(benchmark::State &state) {
    const LedgerFlow flow = ledgerFlow();
    // Linked by four segments and cited by two.
    const QUuid id = flow.ledger[propositionCount / 2]->id;
    for (auto _ : state) {
        node_editing::LedgerEdit edit =
            node_editing::deletePropositionEdit(flow.ledger, flow.segments, id);
        benchmark::DoNotOptimize(edit);
    }
}
BENCHMARK(BM_DeleteThroughCleanRefs)->Unit(benchmark::kMicrosecond);

QString longConclusion(int characters, bool repeated) {
    QString text;
    for (int i = 0; text.size() < characters; ++i)
        text += repeated ? QStringLiteral("由已知条件可得函数在区间上单调递增。")
                         : QStringLiteral("第%1句：由已知条件可得函数在区间上单调递增。").arg(i);
    text.truncate(characters);
    return rich_text::plainTextToTitleDelta(text);
}

// range(0): 1 when every sentence is the same, so that the scan reads to the end.
void BM_ExtractCandidatesFrom100000Characters(benchmark::State &state) {
    const QString delta = longConclusion(100000, state.range(0) == 1);
    for (auto _ : state) {
        auto candidates = node_editing::extractCandidatePropositions(delta);
        benchmark::DoNotOptimize(candidates);
    }
}
BENCHMARK(BM_ExtractCandidatesFrom100000Characters)
    ->ArgName("repeated")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

PropositionLedger confirmedPropositions() {
    PropositionLedger confirmed;
    for (int p = 0; p < 300; ++p) {
        auto proposition = std::make_shared<protocol::SolutionProposition>();
        proposition->text = QStringLiteral("第%1句：由已知条件可得函数在区间上单调递增").arg(p * 2);
        proposition->contentDelta = rich_text::plainTextToTitleDelta(proposition->text);
        confirmed.append(proposition);
    }
    return confirmed;
}

// The drafts alone: the stem's sentences, made drafts, held against the drafts and the 300
// confirmed propositions.
void BM_HeuristicDraftsOn50000CharacterStem(benchmark::State &state) {
    const QString stem = longConclusion(50000, false);
    const PropositionLedger confirmed = confirmedPropositions();
    for (auto _ : state) {
        node_editing::detail::StemDraftList incoming;
        for (const delta::Delta &document :
             node_editing::extractCandidatePropositionDocuments(stem))
            incoming.append(node_editing::detail::_createDraftFromDocument(document));
        auto drafts = node_editing::appendDrafts({}, incoming, confirmed);
        benchmark::DoNotOptimize(drafts);
    }
}
BENCHMARK(BM_HeuristicDraftsOn50000CharacterStem)->Unit(benchmark::kMicrosecond);

void BM_HeuristicOn50000CharacterStem(benchmark::State &state) {
    const QString stem = longConclusion(50000, false);
    const PropositionLedger confirmed = confirmedPropositions();
    BenchWindow host;
    for (auto _ : state) {
        state.PauseTiming();
        auto *editor = new flow_editor::StemPropositionSegmentEditor(
            {.problemContentDelta = stem, .stepPropositions = confirmed});
        host.column->addWidget(editor);
        QApplication::processEvents();
        // Qt lays a long document out in steps on idle turns: done before the press, as it is
        // long before an author presses anything.
        QTextDocument *shown = editor->stemView()->textEdit()->document();
        shown->documentLayout()->blockBoundingRect(shown->lastBlock());
        QApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        editor->extractByHeuristic();
        const double extractMs = double(clock.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
        state.PauseTiming();
        state.counters["extract_ms"] = extractMs;
        state.counters["drafts"] = double(editor->drafts().size());
        delete editor;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HeuristicOn50000CharacterStem)->Unit(benchmark::kMillisecond);

}  // namespace
