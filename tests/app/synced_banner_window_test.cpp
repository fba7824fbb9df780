// A new problem's flow through a sync, in the program's own window against the fake server,
// signed in on the login page and an empty spectrum opened from his list: the problem written
// from "添加第一个节点", its statement's "逻辑脉络" saved with a step, "确定", the node opened in
// the pane beside the map, then "同步". The sync gives the problem its server id and the server
// moves its flow there: the pane's issue banner does not read 未添加逻辑脉络, and the map reads
// 已同步 with no draft left waiting.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/panels/node_editor_panel_widgets.h"
#include "flow_entry_window_steps.h"
#include "map_walk_steps.h"
#include "new_node_steps.h"
#include "support/drain_events.h"
#include "support/fake_spectrum_server.h"
#include "window_walk_steps.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

namespace synced_banner_window_test {
namespace {

using app_test::clickAt;
using test_support::waitUntil;

const QUuid bannerAuthUserId =
    QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7c41"));

class SyncedBannerWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    SyncedBannerWindowTest()
        : NewSpectrumWindowTest(
              bannerAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000ac41")),
              QStringLiteral("新题谱")) {}

    // Every text of the pane's issue banner, "|"-joined; empty while none shows.
    QString bannerText() const {
        QStringList texts;
        if (auto *alert = visible<node_editor::NodeIssueAlert>())
            for (auto *row : alert->rows())
                for (auto *label : row->findChildren<QLabel *>())
                    texts << label->text();
        return texts.join(u'|');
    }
};

TEST_F(SyncedBannerWindowTest, AfterASyncGivesTheNewProblemItsIdThePaneDoesNotMissItsFlow) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::NodeEditPageScaffold *editor = app_test::addFirstNode(
        *running, view, QStringLiteral("新增题型节点"), QStringLiteral("编辑题型"));
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeProblemNode(editor, QStringLiteral("母题"), QStringLiteral("已知 a>0")));

    // The statement's "逻辑脉络": a step, saved back into the statement.
    flow_editor::SolutionFlowEditPage *page =
        app_test::startFlowFromStatement(*running, app_test::problemEditorOf(editor->page()));
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(app_test::saveFlowAndReturn(*running, page));

    // "确定", and the node tapped on the map: its editor in the pane, the flow under the
    // problem's temporary id found.
    const std::optional<QUuid> node =
        confirmOntoMap(editor, QStringLiteral("编辑题型"), QStringLiteral("母题"));
    ASSERT_TRUE(node.has_value());
    ASSERT_NE(app_test::openNodeInPane(window(), *node), nullptr);
    test_support::drainEvents();
    ASSERT_FALSE(bannerText().contains(QStringLiteral("未添加逻辑脉络")))
        << bannerText().toStdString();

    // "同步": the server gives the problem its id and moves the flow there.
    ASSERT_TRUE(syncTheMap());
    ASSERT_EQ(spectrumServer->snapshots().size(), 1u);

    // The statement follows the new id with no draft left waiting, and the banner checks the
    // synced problem.
    QLabel *state = panel()->syncActions()->stateLabel();
    EXPECT_TRUE(waitUntil([&] { return state->text() == QStringLiteral("已同步"); }))
        << state->text().toStdString();
    test_support::drainEvents();
    EXPECT_NE(visible<node_editor::NodeEditPage>(), nullptr) << "the node's editor stays open";
    EXPECT_FALSE(bannerText().contains(QStringLiteral("未添加逻辑脉络")))
        << bannerText().toStdString();
}

}  // namespace
}  // namespace synced_banner_window_test
