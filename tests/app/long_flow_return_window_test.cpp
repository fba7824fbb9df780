// Back from the flow editor of a long flow, as the author comes back: signed in, the spectrum
// opened from his list, the problem tapped on the map, its flow card's "进入逻辑脉络编辑器"
// pressed, and on the flow page "保存并返回" answered with "保存草稿并返回". The node page shows
// its content at once: its first paint after the return already holds the flow card, and what
// the window has painted is what its widgets show, with no scroll needed to bring it back.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/editor/node_editor.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"

#include <QAbstractButton>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace long_flow_return_window_test {
namespace {

using test_support::waitUntil;

const QUuid longAuthUserId =
    QUuid::fromString(QStringLiteral("9f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f7b"));
const QUuid longRootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000d01"));
const QUuid longProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000d02"));
const QUuid longContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000d03"));
constexpr int longFlowSteps = 1000;

// A saved problem flow of `steps` steps in a chain, each with its derivation.
std::shared_ptr<protocol::SolutionFlow> longChainFlow(int steps) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000d04"));
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = longContentId.toString(QUuid::WithoutBraces);
    for (int at = 0; at < steps; ++at)
        app_test::appendChainedStep(*flow, QStringLiteral("s%1").arg(at), at);
    return flow;
}

std::shared_ptr<protocol::EditSpectrum> longFlowSpectrum() {
    using app_test::serverNode;
    auto problemNode = app_test::savedProblemNode(longProblemId, "一道长题", longContentId,
                                                  longAuthUserId, app_test::sampleStatementJson());
    auto spectrum = app_test::authorsSpectrum(
        13, QStringLiteral("长脉络"),
        {serverNode(longRootId, "长脉络", {longProblemId}), problemNode}, {longRootId});
    spectrum->spectrum->solutionFlows =
        QList<std::shared_ptr<protocol::SolutionFlow>>{longChainFlow(longFlowSteps)};
    return spectrum;
}

// The share of the pixels of `area` (window coordinates) in which two images of the window, at
// its device pixel ratio, differ clearly.
double differingShare(const QImage &one, const QImage &other, const QRect &area) {
    const double ratio = one.devicePixelRatio();
    const QRect scaled = QRect(QPoint(int(area.left() * ratio), int(area.top() * ratio)),
                               QSize(int(area.width() * ratio), int(area.height() * ratio)))
                             .intersected(one.rect())
                             .intersected(other.rect());
    if (scaled.isEmpty())
        return 1.0;
    long differing = 0;
    for (int y = scaled.top(); y <= scaled.bottom(); ++y)
        for (int x = scaled.left(); x <= scaled.right(); ++x) {
            const QColor a(one.pixel(x, y));
            const QColor b(other.pixel(x, y));
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) >
                60)
                ++differing;
        }
    return double(differing) / double(scaled.width() * scaled.height());
}

// Whether the problem's flow card showed in the first paint the node page got after the flow
// page went: the page comes back with its card, never painted without it for a turn.
class FirstPaintAfterReturn : public QObject {
public:
    FirstPaintAfterReturn(QWidget *page, std::function<bool()> flowPageGone,
                          std::function<bool()> cardShown)
        : page_(page)
        , flowPageGone_(std::move(flowPageGone))
        , cardShown_(std::move(cardShown)) {
        page_->installEventFilter(this);
    }
    ~FirstPaintAfterReturn() override {
        if (page_)
            page_->removeEventFilter(this);
    }
    std::optional<bool> cardInFirstPaint() const { return cardInFirstPaint_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == page_ && event->type() == QEvent::Paint && !cardInFirstPaint_ &&
            flowPageGone_())
            cardInFirstPaint_ = cardShown_();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> page_;
    std::function<bool()> flowPageGone_;
    std::function<bool()> cardShown_;
    std::optional<bool> cardInFirstPaint_;
};

class LongFlowReturnWindowTest : public app_test::AuthorWindowTest,
                                 public testing::WithParamInterface<QSize> {
protected:
    LongFlowReturnWindowTest()
        : AuthorWindowTest(
              longAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af7b")),
              longFlowSpectrum()) {}

    flow_editor::SolutionFlowEditPage *flowPage() const { return app_test::topFlowPage(*running); }
    // What the window has put on the screen: its own painting, not drawn again for the asking.
    QImage shownOnScreen() const {
        QWindow *handle = window()->windowHandle();
        return handle->screen()->grabWindow(handle->winId()).toImage();
    }
    // What its widgets show now, painted afresh.
    QImage paintedAfresh() const { return window()->grab().toImage(); }
};

// A wide window edits the node beside the map; a narrow one opens its page from the node's sheet.
TEST_P(LongFlowReturnWindowTest, TheNodePageShowsItsContentAtOnceAfterSavingALongFlow) {
    ASSERT_NO_FATAL_FAILURE(launch(GetParam(), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    node_editor::NodeEditPage *editor = app_test::openNodeFromMap(window(), longProblemId);
    ASSERT_NE(editor, nullptr);

    // The flow card, wheeled into view, and its way into the editor.
    solution_flow::SolutionFlowPreview *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = visible<solution_flow::SolutionFlowPreview>();
        return card && card->editorButton();
    }));
    // Below the flow's two thousand warnings: the author drags the page's bar down to it.
    QWidget *entry = card->editorButton();
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *up = entry->parentWidget(); up; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up))
                area->ensureWidgetVisible(entry);
        test_support::drainEvents();
        return window()->rect().contains(QRect(entry->mapTo(window(), QPoint()), entry->size()));
    }));
    flow_editor::SolutionFlowEditPage *page = app_test::openFlowFromCard(*running, card);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->controller()->flow()->segments.size(), longFlowSteps);

    // "保存并返回", asked because of the warnings, "保存草稿并返回".
    app_test::clickAt(page->saveButton());
    ui::Dialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = topOverlay<ui::Dialog>()) != nullptr; }));
    test_support::finishAnimations(dialog);
    ui::Button *keep = nullptr;
    for (ui::Button *button : dialog->actions())
        if (button->text() == QStringLiteral("保存草稿并返回"))
            keep = button;
    ASSERT_NE(keep, nullptr);
    const FirstPaintAfterReturn firstPaint(
        editor, [&] { return flowPage() == nullptr; },
        [&] {
            for (auto *shown : window()->findChildren<solution_flow::SolutionFlowPreview *>())
                if (shown->isVisible() &&
                    shown->options().scopeRefId == longContentId.toString(QUuid::WithoutBraces))
                    return true;
            return false;
        });
    app_test::clickAt(keep);
    ASSERT_TRUE(waitUntil([&] { return flowPage() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return (editor = visible<node_editor::NodeEditPage>()); }));
    ASSERT_TRUE(waitUntil([&] {
        return editor->transaction() && editor->transaction()->solutionFlowDrafts().size() == 1;
    }));
    test_support::drainEvents();

    ASSERT_TRUE(waitUntil([&] { return firstPaint.cardInFirstPaint().has_value(); }));
    EXPECT_TRUE(*firstPaint.cardInFirstPaint())
        << "the node page was painted without its flow card, as a blank, after the return";

    // Nothing scrolled, nothing moved: what the window shows of the node page is what the page
    // paints.
    const QRect pageArea(editor->mapTo(window(), QPoint(0, 0)), editor->size());
    const QRect shownArea = pageArea.intersected(window()->rect());
    ASSERT_FALSE(shownArea.isEmpty());
    const QImage onScreen = shownOnScreen();
    const QImage afresh = paintedAfresh();
    if (qEnvironmentVariableIsSet("LONG_FLOW_RETURN_SHOT")) {
        const QString stem = qEnvironmentVariable("LONG_FLOW_RETURN_SHOT") +
                             QStringLiteral("-%1").arg(GetParam().width());
        onScreen.save(stem + "-screen.png");
        afresh.save(stem + "-afresh.png");
    }
    ASSERT_FALSE(onScreen.isNull()) << "the window has painted something";
    EXPECT_LT(differingShare(onScreen, afresh, shownArea), 0.01)
        << "the node page on the screen differs from what it paints: a part of it was never "
           "painted again after the return";
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, LongFlowReturnWindowTest,
                         testing::Values(QSize(1300, 820), QSize(1024, 700)),
                         [](const testing::TestParamInfo<QSize> &info) {
                             return QStringLiteral("W%1x%2")
                                 .arg(info.param.width())
                                 .arg(info.param.height())
                                 .toStdString();
                         });

}  // namespace
}  // namespace long_flow_return_window_test
