// A rich field and its child list in a plain view, outside the node editors that hold them: the
// field reports its focus and keeps it only while its view is live; what they register follows
// the view from one overlay session to the next, and what they leave behind in the overlay or a
// toolbar does nothing once the view has gone.

#include "features/node_editor/editor/child_nodes_area.h"
#include "features/node_editor/editor/node_rich_field.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/state/state.h"
#include "services/workspace/active_scope.h"
#include "support/drain_events.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace node_editor {
namespace {

using tools::AppFocusScope;

TEST(NodeRichFieldTest, TheFocusIsReportedAndKeptOnlyWhileTheViewIsLive) {
    const std::shared_ptr<state::Container> container = state::Container::root();
    QWidget window;
    state::Container::attach(&window, container);
    // The focus scope lives while someone watches it.
    const state::Subscription scopeWatch =
        container->listen(tools::activeScopeProvider, [](auto *, auto &) {});
    rich_text::Controller controller;
    bool live = true;
    std::vector<bool> reports;
    NodeRichField field(container,
                        {.scope = AppFocusScope::sectionEditor,
                         .isLive = [&] { return live; },
                         .onFocusChanged = [&](bool hasFocus) { reports.push_back(hasFocus); }},
                        &window);
    auto *column = new QVBoxLayout(&window);
    column->addWidget(field.build(&controller, QString(), {}, 40, &window));
    auto *elsewhere = new QLineEdit(&window);
    column->addWidget(elsewhere);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTextEdit *edit = field.editor()->textEdit();

    struct Case {
        bool live;
        // A field of a view that is not live gives the keyboard up after the frame.
        std::vector<bool> reports;
        AppFocusScope scope;
    };
    const Case cases[] = {{true, {true}, AppFocusScope::sectionEditor},
                          {false, {true, false}, AppFocusScope::none}};
    for (const Case &row : cases) {
        elsewhere->setFocus(Qt::OtherFocusReason);
        test_support::drainEvents();
        EXPECT_EQ(container->read(tools::activeScopeProvider).scope, AppFocusScope::none);
        live = row.live;
        reports.clear();
        edit->setFocus(Qt::OtherFocusReason);
        test_support::drainEvents();
        EXPECT_EQ(reports, row.reports) << "live " << row.live;
        EXPECT_EQ(edit->hasFocus(), row.live);
        EXPECT_EQ(container->read(tools::activeScopeProvider).scope, row.scope);
    }
}

TEST(NodeRichFieldTest, RegistrationsFollowTheSessionAndDoNothingOnceTheViewHasGone) {
    const QString firstSession = QStringLiteral("rich-field-1");
    const QString secondSession = QStringLiteral("rich-field-2");
    const std::shared_ptr<state::Container> container = state::Container::root();
    QWidget window;
    state::Container::attach(&window, container);
    NodeEditorOverlayBridge bridge;
    bridge.ensureSession(false, firstSession);
    bridge.ensureSession(false, secondSession);
    rich_text::Controller controller;

    QPointer<QWidget> view = new QWidget(&window);
    int inserts = 0;
    int builds = 0;
    NodeRichField field(container,
                        {.scope = AppFocusScope::sectionEditor,
                         .insertImage = [&](rich_text::Controller *) { ++inserts; }},
                        view);
    ChildListOverlay childList(
        view, [](bool) {},
        [&](QWidget *parent) {
            ++builds;
            return new QWidget(parent);
        });
    field.build(&controller, QString(), {}, 40, view);

    const auto moveTo = [&](const QString &session) {
        field.setOverlay(&bridge, session);
        field.syncBinding();
        childList.setOverlay(&bridge, session);
        childList.publish();
        test_support::drainEvents();
    };
    const auto registered = [&](const QString &session) {
        const auto held = bridge.sessionById(session);
        const auto binding = held->bindingFor(AppFocusScope::sectionEditor);
        return std::make_pair(binding && binding->controller.data() == &controller,
                              held->secondaryOverlayBuilder != nullptr);
    };

    moveTo(firstSession);
    EXPECT_EQ(registered(firstSession), std::make_pair(true, true));
    moveTo(secondSession);
    EXPECT_EQ(registered(firstSession), std::make_pair(false, false)) << "left at once";
    EXPECT_EQ(registered(secondSession), std::make_pair(true, true));

    // What the overlay and a toolbar were given does nothing once the view has gone, also when
    // it goes without dropping its field first.
    const auto binding =
        bridge.sessionById(secondSession)->bindingFor(AppFocusScope::sectionEditor);
    const auto builder = bridge.sessionById(secondSession)->secondaryOverlayBuilder;
    const node_content::ToolbarControllerAction toolbarInsert = field.insertImageAction();
    const auto useAll = [&] {
        binding->onInsertImage(controller);
        toolbarInsert(&controller);
        QWidget dock;
        delete (*builder)(&dock);
    };
    useAll();
    EXPECT_EQ(std::make_pair(inserts, builds), std::make_pair(2, 1));
    delete view.data();
    useAll();
    EXPECT_EQ(std::make_pair(inserts, builds), std::make_pair(2, 1)) << "the view has gone";

    field.leave();
    childList.leave();
    EXPECT_EQ(registered(secondSession), std::make_pair(false, false));
}

}  // namespace
}  // namespace node_editor
