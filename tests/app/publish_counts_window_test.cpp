// The publish dialog right after a sync, reached as the author reaches it in the program's own
// window against a fake server that keeps the spectrum between calls: signed in on the login
// page (his list fetched then, the spectrum still empty), the spectrum opened from its card,
// three problems added ("添加第一个节点", then the map's "+" twice), "同步", the map left and
// the card's "发布题谱". "节点数量" and "题目数量" are those of the spectrum as the server holds it
// now, beside the server's quote for it; the dialog in both themes.

#include "lib/ui/alert.h"
#include "new_node_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/app_theme_settings.h"
#include "support/fake_spectrum_server.h"
#include "window_walk_steps.h"

#include <gtest/gtest.h>

namespace publish_counts_window_test {
namespace {

using test_support::waitUntil;

class PublishCountsWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    PublishCountsWindowTest()
        : NewSpectrumWindowTest(
              QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7c51")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000ac51")),
              QStringLiteral("三道题")) {}

    void SetUp() override {
        NewSpectrumWindowTest::SetUp();
        // Quoted from what the server holds when asked: 10 points and one a problem.
        server.replyWith("spectrumAccess", "quoteSeatFeeBySpectrum",
                         [this](const test_support::FakeServer::Request &) {
                             protocol::SeatFeeQuoteResult quote;
                             const auto held = spectrumServer->opened();
                             quote.nodeCount = int(held->spectrum->nodes.size());
                             for (const auto &node : held->spectrum->nodes)
                                 quote.problemCount += int(node->problems.size());
                             quote.seatFeePoints = 10 + quote.problemCount;
                             return test_support::FakeServer::Reply{
                                 .body = app_test::jsonText(quote.toJson())};
                         });
    }

    // The problem `title`, its statement written, confirmed onto the map.
    bool writeAndConfirm(node_editor::NodeEditPageScaffold *editor, const QString &title) {
        if (!editor)
            return false;
        app_test::writeProblemNode(editor, title, QStringLiteral("解方程 x+1=3"));
        return !testing::Test::HasFatalFailure() &&
               confirmOntoMap(editor, QStringLiteral("编辑题型"), title).has_value();
    }
};

TEST_F(PublishCountsWindowTest, RightAfterASyncTheDialogCountsTheSpectrumAsItStands) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(
        writeAndConfirm(app_test::addFirstNode(*running, view, QStringLiteral("新增题型节点"),
                                               QStringLiteral("编辑题型")),
                        QStringLiteral("甲")));
    for (const QString &title : {QStringLiteral("乙"), QStringLiteral("丙")}) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(writeAndConfirm(
            addRootNode(QStringLiteral("新增题型节点"), QStringLiteral("编辑题型")), title));
    }
    ASSERT_TRUE(syncTheMap());
    ASSERT_EQ(spectrumServer->opened()->spectrum->nodes.size(), 3) << "the server holds the three";

    ASSERT_TRUE(leaveTheMap());
    spectrum_management::PublishSpectrumDialog *dialog =
        app_test::openPublishDialog(app_test::openAuthorsList(*running), 0);
    ASSERT_NE(dialog, nullptr);
    const QString fee = QStringLiteral("席位费（积分）");
    ASSERT_TRUE(waitUntil([&] {
        return !dialog->adviceLoading() && !dialog->rowValue(fee).contains(QStringLiteral("精算"));
    })) << dialog->rowValue(fee).toStdString();
    EXPECT_EQ(dialog->rowValue(QStringLiteral("节点数量")).toStdString(), "3");
    EXPECT_EQ(dialog->rowValue(QStringLiteral("题目数量")).toStdString(), "3");
    EXPECT_EQ(dialog->rowValue(fee).toStdString(), "13（¥1.3/人，含媒体加价 0）");

    // The rows in view for the shots, as the author would turn the wheel to them.
    ASSERT_TRUE(app_test::wheelIntoView(dialog->feeAlert()));
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, dark ? app::AppThemeModeOption::dark
                                                               : app::AppThemeModeOption::light));
        ASSERT_NO_FATAL_FAILURE(
            app_test::saveGalleryShot(window(), QStringLiteral("publish-dialog-after-sync"), dark));
    }
}

}  // namespace
}  // namespace publish_counts_window_test
