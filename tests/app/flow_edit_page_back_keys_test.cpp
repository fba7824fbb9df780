// The flow edit page's ways back as the application wires them: the header's back control,
// Escape, Alt+Left and the mouse's back button all go through the page's control, which leaves
// an unchanged flow at once and asks "确认返回" about a changed one: "取消" keeps the page and
// its edits, "确定" leaves without a flow.

#include "app/page_back_navigation.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "support/drain_events.h"
#include "support/flow_canvas_points.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// The test reads this after the coroutine has written it. A flow left without a result and a page
// still open both show a null `flow`, so `done` is what tells them apart.
struct FlowBackOutcome {
    bool done = false;
    node_editing::SolutionFlowPtr flow;
};

// The parameters are taken by value because a coroutine copies them into its frame. References
// would dangle once the caller returned at the first suspension. The outcome is shared, so the
// frame and the fixture can each outlive the other.
QCoro::Task<> awaitFlowPage(QPointer<QWidget> context, node_editing::SolutionFlowEditPageArgs args,
                            std::shared_ptr<FlowBackOutcome> outcome) {
    // The flow is stored before `done` is set, so a reader that sees `done` also sees the final
    // result.
    outcome->flow = co_await flow_editor::showSolutionFlowEditPage(context, std::move(args));
    outcome->done = true;
}

struct FlowWayBack {
    const char *name;
    std::function<void(QWidget *window, flow_editor::SolutionFlowEditPage *page)> take;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const FlowWayBack &way, std::ostream *out) {
    *out << way.name;
}

// Sent as the window system would: to the focus widget, else to the window.
void keyToFocus(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The focus widget is application-wide: it can be null or belong to another window, and in
    // either case the key goes to the window under test.
    QWidget *target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == window ? target : window, key, modifiers);
}

const FlowWayBack flowWaysBack[] = {
    {"HeaderBackControl",
     [](QWidget *, flow_editor::SolutionFlowEditPage *page) {
         QTest::mouseClick(page->backButton()->button(), Qt::LeftButton);
     }},
    {"Escape", [](QWidget *window, auto *) { keyToFocus(window, Qt::Key_Escape); }},
    {"AltLeft", [](QWidget *window, auto *) { keyToFocus(window, Qt::Key_Left, Qt::AltModifier); }},
    {"MouseBackButton",
     [](QWidget *, flow_editor::SolutionFlowEditPage *page) {
         QTest::mouseClick(page->canvas()->surface(), Qt::BackButton);
     }},
};

class FlowEditPageBackTest : public ::testing::TestWithParam<FlowWayBack> {
protected:
    // The order matters. Pending events run while the window still exists, then deleting the
    // window takes the stack and its pages with it, and the second drain handles what that
    // deletion posted. The router goes only after the stack that was built on its raw pointer, and
    // the container last, since it was attached to the window.
    void TearDown() override {
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        task.reset();
        router.reset();
        container->dispose();
    }

    // A window whose stack has the application's ways back, the page pushed over its root.
    void open() {
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), container);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The single route is the root page, so a router stack of size 1 later means that the flow
        // page has gone.
        router = std::make_unique<router::Router>(
            QList<router::Route>{{QStringLiteral("/"), QStringLiteral("home"),
                                  [](const router::RouteMatch &) { return new QWidget; }}},
            QStringLiteral("/"));
        // The stack has no parent yet. Adding it to the layout below makes it a child of the
        // window, which then owns it.
        stack = new router::PageStack(router.get());
        new app::PageBackNavigation(stack);
        column->addWidget(stack);
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
        // Qt reports a focus widget only for an active window, so without this wait the focus
        // checks in `edit()` and the target in `keyToFocus` would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        test_support::drainEvents();

        auto flow = std::make_shared<protocol::SolutionFlow>();
        flow->scopeKind = protocol::SolutionFlowScopeKind::section;
        flow->scopeRefId = QStringLiteral("section-1");
        auto segment = std::make_shared<protocol::SolutionSegment>();
        // In a raw string `\n` stays as two characters, which is the escape that JSON needs; a
        // real line break inside a JSON string would be invalid.
        segment->derivationDelta = QStringLiteral(R"([{"insert":"推导\n"}])");
        flow->segments = {segment};
        node_editing::SolutionFlowEditPageArgs args;
        args.flow = flow;
        args.scopeKind = flow->scopeKind;
        args.scopeRefId = flow->scopeRefId;
        outcome = std::make_shared<FlowBackOutcome>();
        // A QCoro task starts running at the call, so the page is requested here with the root
        // page as its context. Keeping the task in the fixture keeps hold of the coroutine while
        // the page is open.
        task.emplace(awaitFlowPage(QPointer<QWidget>(stack->topPage()), args, outcome));
        test_support::drainEvents();
        // If the page was not pushed, the top is still the root widget and the cast gives null,
        // which the next assertion reports with the state of both stacks.
        page = qobject_cast<flow_editor::SolutionFlowEditPage *>(stack->topPage());
        ASSERT_NE(page, nullptr) << router->stack().size() << " " << stack->pageCount() << " "
                                 << outcome->done << " "
                                 << (stack->topPage() ? stack->topPage()->metaObject()->className()
                                                      : "none");
    }

    // Types into the segment's field, then clicks its card on the canvas: the focus leaves the
    // text, where Escape would stay with the editor.
    void edit() {
        auto *text = page->selectionTextEditor()->textEdit();
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(20, 12));
        test_support::drainEvents();
        ASSERT_TRUE(text->hasFocus());
        QTest::keyClicks(text, QStringLiteral("x"));
        test_support::drainEvents();
        const auto card = test_support::flowCardPoint(
            page->canvas(), page->controller()->flow()->segments.first()->id);
        ASSERT_TRUE(card) << "the card is not in the canvas's view";
        QTest::mouseClick(page->canvas()->surface(), Qt::LeftButton, {}, *card);
        test_support::drainEvents();
        ASSERT_FALSE(text->hasFocus());
    }
    // Looks only at the last overlay opened, and gives null both when there is none and when that
    // one is not a dialog.
    ui::Dialog *confirmation() const {
        const auto open = ui::Overlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
    }
    void answer(const QString &text) {
        ui::Dialog *dialog = confirmation();
        ASSERT_NE(dialog, nullptr);
        // The dialog's opening animation is completed first, so that the click meets the button in
        // its final place.
        test_support::finishAnimations(dialog);
        for (ui::Button *button : dialog->actions())
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                test_support::drainEvents();
                // Returning at once matters: the click may close the dialog, and the loop must not
                // go on over its buttons.
                return;
            }
        ADD_FAILURE() << "no " << text.toStdString();
    }
    // Reads the controller's flow, not the text widget, so comparing two results shows whether the
    // edit survived in the model.
    QString typed() const {
        return rich_text::titleDeltaToPlainText(
            page->controller()->flow()->segments.first()->derivationDelta.value_or(""));
    }

    std::shared_ptr<state::Container> container = state::Container::root();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<router::Router> router;
    // Owned by the window, so this pointer is not valid after the window is reset.
    router::PageStack *stack = nullptr;
    std::optional<QCoro::Task<>> task;
    std::shared_ptr<FlowBackOutcome> outcome;
    // Turns null when the page is destroyed, which lets a test check that the page outlived "取消".
    QPointer<flow_editor::SolutionFlowEditPage> page;
};

TEST_P(FlowEditPageBackTest, AnUnchangedFlowLeavesAtOnce) {
    ASSERT_NO_FATAL_FAILURE(open());
    GetParam().take(window.get(), page);
    test_support::drainEvents();
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->flow, nullptr);
    EXPECT_EQ(router->stack().size(), 1);
}

TEST_P(FlowEditPageBackTest, AChangedFlowAsksAndCancelKeepsTheEdits) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(edit());
    const QString edited = typed();
    // The click decides where the caret lands, so only the presence of the typed letter is
    // checked, not the whole text.
    ASSERT_TRUE(edited.contains('x')) << edited.toStdString();

    GetParam().take(window.get(), page);
    test_support::drainEvents();
    ASSERT_NE(confirmation(), nullptr) << "one press must not drop the edits";
    EXPECT_EQ(confirmation()->titleLabel()->text(), "确认返回");
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("取消")));
    EXPECT_FALSE(outcome->done);
    ASSERT_FALSE(page.isNull());
    // A page can still exist after it has left the stack, so being mounted is checked as well as
    // being alive.
    EXPECT_TRUE(router::PageStack::isMounted(page));
    EXPECT_EQ(typed(), edited);

    // The same way back is taken again, which shows that a cancelled question does not use it up:
    // `answer` fails if no second dialog opens.
    GetParam().take(window.get(), page);
    test_support::drainEvents();
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("确定")));
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->flow, nullptr);
    EXPECT_EQ(router->stack().size(), 1);
}

// GoogleTest allows only letters, digits and underscores in these names, so the rows' names have
// no spaces. Two tests over four ways give eight runs, such as
// `Ways/FlowEditPageBackTest.AnUnchangedFlowLeavesAtOnce/Escape`.
INSTANTIATE_TEST_SUITE_P(Ways, FlowEditPageBackTest, ::testing::ValuesIn(flowWaysBack),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
