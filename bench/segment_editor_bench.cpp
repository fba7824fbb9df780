// The segment editor as the flow page mounts it (a widget application, offscreen), every report
// fed back as the page feeds it back:
// - BM_QualifierKeystrokeToReportAndRebuild: a claim of 10 compound conditions nested 5 deep (two
//   chains of five), 20 conditions each (every other one a proposition with a qualifier, the rest
//   free text in its own rich field); one key typed into a qualifier of the deepest condition
//   and deleted in turn, from the key event through the copies up to the claim, the conditions
//   text composed, the segment reported and the whole editor brought in line with it, to the
//   repaint. The first key, which lays out and paints the whole pane, is the counter
//   `first_key_ms`; ten more keys go before the timing.
// - BM_KeyInDerivationOf20000CharactersAnd30Formulas: a character typed into a derivation of
//   20,000 characters holding 30 formulas and deleted in turn, from the key event through the
//   queued write of all three texts with the to-do count (to a stub) and the "/todo" check.

#include "features/flow_editor/segment/solution_evidence_stage_editor.h"
#include "features/flow_editor/segment/solution_segment_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "lib/state/state.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/history/history.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using flow_editor::SolutionSegmentEditor;

// The open mind map: the flow's node and the child the claim is bound to.
class BenchMindmapNotifier : public authoring::EditMindmapNotifier {
public:
    explicit BenchMindmapNotifier(authoring::EditMindmapState fixed)
        : fixed_(std::move(fixed)) {}

protected:
    state::AsyncValue<authoring::EditMindmapState> build(state::Ref &) override {
        return state::AsyncValue<authoring::EditMindmapState>::data(fixed_);
    }

private:
    authoring::EditMindmapState fixed_;
};

struct Page {
    std::shared_ptr<state::Container> container;
    std::unique_ptr<QWidget> window;
    QScrollArea *scroll = nullptr;
    SolutionSegmentEditor *editor = nullptr;
    flow_editor::SolutionSegmentEditorInputs inputs;
    int reports = 0;
    state::Subscription hold;
};

std::shared_ptr<protocol::ServerNode> benchNode(const QString &title, QList<QUuid> children = {}) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = title;
    node->childrenIds = std::move(children);
    return node;
}

// Shows the editor for the segment; `feedBack`: each report comes back as the new segment.
std::unique_ptr<Page> openPage(flow_editor::SegmentPtr segment,
                               node_editing::PropositionLedger ledger, bool feedBack,
                               std::shared_ptr<protocol::ServerNode> owner,
                               QList<std::shared_ptr<protocol::ServerNode>> nodes) {
    auto page = std::make_unique<Page>();
    auto history = std::make_shared<authoring::History>();
    history->nodes = authoring::NodeSequence::fromNodes(nodes);
    authoring::EditMindmapState fixed({.history = history, .spectrum = nullptr});
    page->container = state::Container::root({authoring::editMindmapProvider.overrideWith(
        [fixed] { return std::make_shared<BenchMindmapNotifier>(fixed); })});
    page->hold = page->container->listen(authoring::editMindmapProvider, [](auto, auto &) {});
    page->window = std::make_unique<QWidget>();
    state::Container::attach(page->window.get(), page->container);
    (new ui::ThemeHost(page->window.get()))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *column = new QVBoxLayout(page->window.get());
    page->scroll = new QScrollArea();
    page->scroll->setWidgetResizable(true);
    column->addWidget(page->scroll);

    Page *raw = page.get();
    page->inputs.segment = std::move(segment);
    page->inputs.title = QStringLiteral("步骤 3 · 环节 1");
    page->inputs.nodeId = owner->id;
    page->inputs.stepPropositions = ledger;
    page->inputs.segmentPropositions = ledger;
    page->inputs.onChanged = [raw, feedBack](flow_editor::SegmentPtr next) {
        ++raw->reports;
        if (!feedBack)
            return;
        raw->inputs.segment = std::move(next);
        raw->editor->setInputs(raw->inputs);
    };
    page->editor = new SolutionSegmentEditor(page->inputs);
    page->scroll->setWidget(page->editor);
    page->window->resize(720, 900);
    page->window->show();
    QApplication::processEvents();
    return page;
}

void sendKey(QWidget *target, Qt::Key key, const QString &text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
    QApplication::processEvents(QEventLoop::AllEvents);
}

flow_editor::EvidenceStagePtr stageWithItems(const node_editing::PropositionLedger &ledger,
                                             int stageIndex) {
    auto stage = flow_editor::newEvidenceStage();
    for (int i = 0; i < 20; ++i) {
        if (i % 2 == 0) {
            stage->evidences.push_back(node_editing::buildPropositionRefEvidence(
                *ledger[(stageIndex * 20 + i) % ledger.size()], QStringLiteral("限定 %1").arg(i)));
        } else {
            auto item = flow_editor::newEvidenceItem();
            item->premiseText = QStringLiteral("旧条件 %1-%2：判别式大于零").arg(stageIndex).arg(i);
            stage->evidences.push_back(item);
        }
    }
    return stage;
}

// Two chains of five stages: 10 stages, 200 items.
QList<flow_editor::EvidenceStagePtr> nestedStages(const node_editing::PropositionLedger &ledger) {
    QList<flow_editor::EvidenceStagePtr> top;
    int made = 0;
    for (int chain = 0; chain < 2; ++chain) {
        flow_editor::EvidenceStagePtr below;
        for (int level = 4; level >= 0; --level) {
            auto stage = stageWithItems(ledger, made++);
            if (below)
                stage->childStages = QList<flow_editor::EvidenceStagePtr>{below};
            below = stage;
        }
        top.push_back(below);
    }
    return top;
}

void BM_QualifierKeystrokeToReportAndRebuild(benchmark::State &state) {
    node_editing::PropositionLedger ledger;
    for (int i = 0; i < 40; ++i) {
        auto proposition = std::make_shared<protocol::SolutionProposition>();
        proposition->text = QStringLiteral("命题 %1：f(x) 在区间上单调").arg(i);
        ledger.push_back(proposition);
    }
    auto child = benchNode(QStringLiteral("子题型"));
    auto owner = benchNode(QStringLiteral("题型"), {child->id});
    auto segment = std::make_shared<protocol::SolutionSegment>();
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->targetSubtypeNodeId = child->id;
    claim->stages = nestedStages(ledger);
    segment->matchClaims = {claim};
    const auto page = openPage(segment, ledger, true, owner, {owner, child});

    // The deepest stage of the first chain, its first condition's qualifier.
    flow_editor::detail::StageCardView *card =
        page->editor->claimEditor()->primaryCard()->stageEditor()->stageCards().value(0);
    int depth = 0;
    while (card && !card->childCards().isEmpty()) {
        card = card->childCards()[0];
        ++depth;
    }
    QLineEdit *qualifier = card ? card->itemCards()[0]->findChild<QLineEdit *>() : nullptr;
    if (!qualifier || depth != 4) {
        state.SkipWithError("no qualifier at the fifth level");
        return;
    }
    qualifier->setFocus();
    qualifier->end(false);
    // The first keys lay out and paint the whole pane once; timed apart from the rest.
    QElapsedTimer first;
    first.start();
    sendKey(qualifier, Qt::Key_A, QStringLiteral("a"));
    state.counters["first_key_ms"] = double(first.nsecsElapsed()) / 1e6;
    sendKey(qualifier, Qt::Key_Backspace);
    for (int warm = 0; warm < 10; ++warm)
        sendKey(qualifier, warm % 2 ? Qt::Key_Backspace : Qt::Key_A,
                warm % 2 ? QString() : QStringLiteral("a"));
    const int before = page->reports;
    bool typed = false;
    for (auto _ : state) {
        // Typed and deleted in turn, so that the text stays the same length.
        if (!typed)
            sendKey(qualifier, Qt::Key_A, QStringLiteral("a"));
        else
            sendKey(qualifier, Qt::Key_Backspace);
        typed = !typed;
    }
    state.counters["reports"] =
        benchmark::Counter(double(page->reports - before) / double(state.iterations()));
    state.counters["stages"] = 10;
    state.counters["items"] = 200;
}
BENCHMARK(BM_QualifierKeystrokeToReportAndRebuild)->Unit(benchmark::kMicrosecond);

// About `characters` of mixed text with `formulas` formulas spread through it.
QString derivationText(int characters, int formulas) {
    delta::Delta document;
    int written = 0;
    int line = 0;
    const int every = std::max(1, characters / std::max(1, formulas) / 40);
    int placed = 0;
    while (written < characters) {
        const QString plain = QStringLiteral("第%1行：由已知条件可得 ").arg(line);
        document.insert(plain);
        document.insert(QStringLiteral("结论成立"), {{"bold", true}});
        written += int(plain.size()) + 4;
        if (placed < formulas && line % every == 0) {
            document.insertEmbed(rich_text::buildMathBlockEmbed(
                QStringLiteral("\\frac{a+b}{%1}").arg(line), std::nullopt, std::nullopt,
                QStringLiteral("fraction")));
            ++placed;
            ++written;
        }
        document.insert(QStringLiteral(" and so on.\n"), {{"italic", true}});
        written += 12;
        ++line;
    }
    return QString::fromStdString(document.toJsonText());
}

void BM_KeyInDerivationOf20000CharactersAnd30Formulas(benchmark::State &state) {
    auto owner = benchNode(QStringLiteral("题型"));
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->derivationDelta = derivationText(20000, 30);
    const auto page = openPage(segment, {}, false, owner, {owner});
    rich_text::Controller *controller =
        page->editor->controller(SolutionSegmentEditor::Field::derivation);
    QTextEdit *edit = page->editor->editor(SolutionSegmentEditor::Field::derivation)->textEdit();
    edit->setFocus();
    controller->updateSelection(rich_text::TextSelection::collapsed(controller->length() / 2));
    QApplication::processEvents();
    for (int warm = 0; warm < 10; ++warm)
        sendKey(edit, warm % 2 ? Qt::Key_Backspace : Qt::Key_A,
                warm % 2 ? QString() : QStringLiteral("a"));
    const int before = page->reports;
    bool typed = false;
    for (auto _ : state) {
        if (!typed)
            sendKey(edit, Qt::Key_A, QStringLiteral("a"));
        else
            sendKey(edit, Qt::Key_Backspace);
        typed = !typed;
    }
    state.counters["characters"] = double(controller->length());
    state.counters["reports"] =
        benchmark::Counter(double(page->reports - before) / double(state.iterations()));
}
BENCHMARK(BM_KeyInDerivationOf20000CharactersAnd30Formulas)->Unit(benchmark::kMicrosecond);

}  // namespace
