// The jump from a moderation rejection into the editor: with the edit lock granted the publish
// dialog closes before the editor's route replaces the location, and the node editor is told
// where to open; on a lock conflict the publish dialog stays.

#include "lib/ui/buttons.h"
#include "publish_dialog_fixture.h"
#include "services/core/validation_issue.h"
#include "services/workspace/workspace_layout.h"

namespace publish_test {
namespace {

using spectrum_management::PublishSpectrumDialog;

class PublishJumpTest : public PublishDialogFixture {
protected:
    // Publishes into a rejection whose first locatable finding is the second one, and presses
    // "一键定位".
    void rejectAndLocate() {
        scriptFetches({.body = editSpectrumJson({})}, {.body = quoteJson(21, 0)});
        server.replyAlways(
            "spectrumProduct", "publishProduct",
            {.body = rejectedJson({finding(QStringLiteral("title")),
                                   finding(QStringLiteral("answer"), idOf(4), idOf(44)),
                                   finding(QStringLiteral("problem"), idOf(5))})});
        showWindow();
        root->notifier(tools::workspaceLayoutProvider).setLayout(tools::WorkspaceLayout::single);
        PublishSpectrumDialog *shownDialog = open(spectrumOf({0}));
        ASSERT_TRUE(fetched());
        publishing = shownDialog->handlePublish();
        ASSERT_TRUE(test_support::waitUntil([&] { return rejectedDialog() != nullptr; }));
        ASSERT_EQ(rejectedDialog()->actions().size(), 2);
        ui::Button *locate = rejectedDialog()->actions().last();
        ASSERT_EQ(locate->text(), QStringLiteral("一键定位"));
        locate->click();
    }

    QCoro::Task<> publishing;
};

TEST_F(PublishJumpTest, AGrantedLockClosesThePublishDialogThenGoesToTheEditor) {
    server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true"});
    rejectAndLocate();
    ASSERT_TRUE(test_support::waitUntil([&] { return !extras.isEmpty(); }));
    test_support::awaitTask(std::move(publishing));
    test_support::drainEvents();

    EXPECT_EQ(router->top().location, QStringLiteral("/mindmap/9"));
    EXPECT_EQ(router->stack().size(), 1) << "the location was replaced";
    ASSERT_EQ(extras.size(), 1);
    EXPECT_EQ(extras[0].mode, app::MindmapEditorMode::editable);
    EXPECT_FALSE(extras[0].editorSessionId.value_or(QString()).isEmpty());
    EXPECT_EQ(dialogOpenAtRoute, QList<bool>{false}) << "closed before the route changed";
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_TRUE(shown.isReady());
    ASSERT_EQ(calls(QStringLiteral("touchEditSpectrumLock")).size(), 1);

    const std::optional<app::IssueJumpTarget> &target = root->read(app::issueJumpTargetProvider);
    ASSERT_TRUE(target.has_value());
    app::IssueJumpTarget expected;
    expected.spectrumId = 9;
    expected.nodeId = idOf(4);
    expected.problemContentId = idOf(44);
    expected.field = QStringLiteral("answer");
    EXPECT_EQ(*target, expected);
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, tools::WorkspaceLayout::dual);
    EXPECT_EQ(published, 0);
}

TEST_F(PublishJumpTest, ALockConflictKeepsThePublishDialog) {
    server.replyAlways("spectrum", "touchEditSpectrumLock",
                       {.status = 500, .body = serverException("locked", "InvalidOperationError")});
    rejectAndLocate();
    const auto titles = [&] {
        QStringList found;
        for (ui::Overlay *overlay : overlays())
            if (auto *shownDialog = qobject_cast<ui::Dialog *>(overlay))
                found.push_back(shownDialog->titleLabel()->text());
        return found;
    };
    ASSERT_TRUE(
        test_support::waitUntil([&] { return titles().contains(QStringLiteral("无法编辑")); }));
    test_support::awaitTask(std::move(publishing));
    test_support::drainEvents();
    ASSERT_NE(dialog(), nullptr) << "the publish dialog stays";
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("发布题谱"), QStringLiteral("无法编辑")}));
    EXPECT_EQ(router->stack().size(), 1);
    EXPECT_EQ(router->top().location, QStringLiteral("/"));
    EXPECT_TRUE(extras.isEmpty());
    // The jump was asked for before the lock was: the editor may still be opened by hand.
    EXPECT_TRUE(root->read(app::issueJumpTargetProvider).has_value());
}

}  // namespace
}  // namespace publish_test
