// The presentation page in the component gallery, 1280 × 800, light and dark: loading, a failed
// load, the map with the bookmark, a section taught with its flow revealed 0, 2 and whole (a
// proposition highlighted), a problem with its buttons and stem, a node without a flow, a node
// half revealed with strokes on both blackboard layers, and the page without its sidebar.

#include "features/presentation/blackboard/blackboard_overlay.h"
#include "lib/ui/buttons.h"
#include "lib/ui/progress.h"
#include "presentation_page_fixture.h"
#include "protocol/values/json.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/solution_flow_canvas.h"

namespace {

using namespace presentation_page_test;
using presentation_state::BlackboardLayerKind;
using presentation_test::bareId;
using presentation_test::freshId;
using presentation_test::sectionId;

const QUuid galleryPropositionId{QStringLiteral("{30000000-0000-4000-8000-000000000001}")};

// The session's spectrum with an introduction on the section, naming its first child and, by a
// title too long for a chip, its last, and a proposition in the section's flow used by its last
// two steps.
QByteArray gallerySpectrumJson() {
    auto spectrum = presentation_test::editSpectrum();
    auto &nodes = spectrum->spectrum->nodes;
    nodes[0]->title = QStringLiteral("导数与函数的单调性");
    nodes[0]->introBody = QStringLiteral(
        R"([{"insert":"先回顾导数的定义，再讨论单调区间。\n"},)"
        R"({"insert":{"custom":"{\"nodes\":\"{\\\"id\\\":\\\"00000000-0000-4000-8000-000000000002\\\",\\\"title\\\":\\\"例题一\\\"}\"}"}},)"
        R"({"insert":{"custom":"{\"nodes\":\"{\\\"id\\\":\\\"00000000-0000-4000-8000-000000000004\\\",\\\"title\\\":\\\"例题三：含参函数的单调区间讨论，分类标准的选取与端点取值的检验\\\"}\"}"}},)"
        R"({"insert":"\n"}])");
    nodes[1]->title = QStringLiteral("例题一");
    nodes[2]->title = QStringLiteral("例题二");
    nodes[3]->title = QStringLiteral("例题三");
    auto &flow = (*spectrum->spectrum->solutionFlows)[2];
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = galleryPropositionId;
    proposition->text = QStringLiteral("f'(x) > 0 时 f(x) 单调递增");
    proposition->linkedSegmentIds = {flow->segments[1]->id, flow->segments[2]->id};
    for (int used : {1, 2})
        flow->segments[used]->propositionIds = QList<QUuid>{galleryPropositionId};
    flow->propositionLedger = QList<std::shared_ptr<protocol::SolutionProposition>>{proposition};
    return app_test::jsonText(spectrum->toJson());
}

class PresentationPageGallery : public PresentationPageFixture,
                                public ::testing::WithParamInterface<ui::Brightness> {
protected:
    void SetUp() override {
        server.replyAlways("spectrum", "findEditSpectrumNodes", {.body = gallerySpectrumJson()});
    }
    // The gallery picks its nodes straight away: a chip may lie beyond the narrow sidebar.
    void teach(const QUuid &id) {
        auto node = shown().index()->nodeMap().value(id);
        test_support::awaitTask(
            scope->notifier(presentation_state::presentationProvider(presentation_test::spectrumId))
                .selectNode(node));
        test_support::drainEvents();
    }
    void reveal(int count) {
        while (shown().revealedSegmentCount() < count)
            key(Qt::Key_Space);
    }
};

TEST_P(PresentationPageGallery, LoadingAndAFailedLoad) {
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = gallerySpectrumJson(), .delay = std::chrono::milliseconds(60000)});
    open({1280, 800}, GetParam());
    ASSERT_TRUE(page->spinner()->isVisible());
    renderGallery(QStringLiteral("presentation-loading"), GetParam());
    window.reset();
    page = nullptr;

    server.replyAlways("spectrum", "findEditSpectrumNodes", {.body = "null"});
    open({1280, 800}, GetParam());
    ASSERT_TRUE(test_support::waitUntil([&] { return page->failureView()->isVisible(); }));
    renderGallery(QStringLiteral("presentation-load-failed"), GetParam());
}

TEST_P(PresentationPageGallery, MapSectionAndFlowReveals) {
    openLoaded({1280, 800}, GetParam());
    renderGallery(QStringLiteral("presentation-map-bookmark"), GetParam());
    tapOnMap(sectionId);
    renderGallery(QStringLiteral("presentation-section-revealed-0"), GetParam());
    reveal(2);
    renderGallery(QStringLiteral("presentation-section-revealed-2"), GetParam());
    reveal(3);
    const auto flow = shown().currentRenderableFlow();
    page->flowView()->tracker()->activateScoped(galleryPropositionId.toString(QUuid::WithoutBraces),
                                                *flow, page->flowView()->reveal().visibleIds);
    test_support::drainEvents();
    renderGallery(QStringLiteral("presentation-section-whole-highlighted"), GetParam());
}

TEST_P(PresentationPageGallery, ProblemNoFlowStrokesAndNoSidebar) {
    openLoaded({1280, 800}, GetParam());
    tapOnMap(freshId);
    clickAt(page->flowView()->stemToggle());
    renderGallery(QStringLiteral("presentation-problem-stem-open"), GetParam());

    teach(bareId);
    renderGallery(QStringLiteral("presentation-no-flow"), GetParam());

    teach(sectionId);
    reveal(2);
    key(Qt::Key_B);
    key(Qt::Key_B);
    ASSERT_EQ(shown().blackboardMode(), BlackboardMode::drawing);
    auto *controller = page->controller();
    // The inner stroke in the graph's coordinates, where the fitted view shows it.
    auto *canvas = page->flowView()->canvas();
    ASSERT_NE(canvas, nullptr);
    const QPointF from = canvas->transform().inverted().map(
        QPointF(canvas->surface()->width() * 0.3, canvas->surface()->height() * 0.45));
    controller->startStroke(BlackboardLayerKind::inner, from);
    for (int i = 1; i <= 12; ++i)
        controller->appendStroke(BlackboardLayerKind::inner, from + QPointF(i * 14, (i % 2) * 18));
    controller->endStroke(BlackboardLayerKind::inner);
    controller->setColor(QColor::fromRgba(0xFF448AFF));
    controller->startStroke(BlackboardLayerKind::outer, {120, 120});
    for (int i = 1; i <= 10; ++i)
        controller->appendStroke(BlackboardLayerKind::outer, {120.0 + i * 20, 120.0 + i * 6});
    controller->endStroke(BlackboardLayerKind::outer);
    test_support::drainEvents();
    renderGallery(QStringLiteral("presentation-half-revealed-strokes"), GetParam());

    clickAt(page->fullScreenToggle());
    ASSERT_TRUE(page->sidebarCollapsed());
    renderGallery(QStringLiteral("presentation-no-sidebar"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Brightness, PresentationPageGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark));

}  // namespace
