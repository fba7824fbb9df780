// A node's edit left without saving, in the program's own window against the fake server: the
// author signs in, opens his synced spectrum from its card and opens the problem node's page
// ("编辑节点" in the node's sheet in a narrow window; in its context menu beside the workspace's
// pane in a wide one), types one character into the title, goes back and answers "确定". The map
// is as it was: "保存" and "同步" disabled, the state line "已同步", the seat-fee chip on the
// server's quote. The same character confirmed with the page's own "确定" leaves the map not
// synced. A draft of the pane's editor still counts after a full page of the node is
// left that way.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/node_editor_navigation.h"
#include "features/node_editor/title_editor_section.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "support/drain_events.h"
#include "widgets/commands/context_menu/node_context_menu.h"
#include "window_walk_steps.h"

#include <QLabel>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace discarded_node_edit_window_test {
namespace {

using app_test::clickAt;
using test_support::waitUntil;

const QUuid kAuthUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000e111"));
const QUuid kAuthorId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000e112"));
const QUuid kNodeId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000e113"));
const QUuid kContentId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000e114"));

constexpr int narrowWidth = 1024;
constexpr int wideWidth = 1300;

// The author's spectrum 31: one problem node "母题" whose problem has its statement.
std::shared_ptr<protocol::EditSpectrum> discardSpectrum() {
    auto node = app_test::savedProblemNode(kNodeId, "母题", kContentId, kAuthUserId,
                                           app_test::sampleStatementJson());
    return app_test::authorsSpectrum(31, QStringLiteral("数列"), {node}, {kNodeId});
}

// What the map shows of its save state.
struct MapSaveState {
    bool saveEnabled = false;
    bool syncEnabled = false;
    // The wide workspace's state line; the narrow page has none.
    QString stateLine;
    friend bool operator==(const MapSaveState &, const MapSaveState &) = default;
};

void PrintTo(const MapSaveState &state, std::ostream *out) {
    *out << "保存 " << (state.saveEnabled ? "enabled" : "disabled") << ", 同步 "
         << (state.syncEnabled ? "enabled" : "disabled") << ", state line \""
         << state.stateLine.toStdString() << "\"";
}

class DiscardedNodeEditWindowTest : public app_test::AuthorWindowTest {
protected:
    DiscardedNodeEditWindowTest()
        : AuthorWindowTest(kAuthUserId, kAuthorId, discardSpectrum()) {
        protocol::SeatFeeQuoteResult quote;
        quote.seatFeePoints = 23;
        server.replyAlways("spectrumAccess", "quoteSeatFeeBySpectrum",
                           {.body = app_test::jsonText(quote.toJson())});
    }

    // Signed in on the login page at this width, the spectrum opened from its card: the map once
    // it draws the node and the seat-fee chip holds the server's quote.
    void openSpectrum(int width) {
        ASSERT_NO_FATAL_FAILURE(launch(QSize(width, 800), app_test::RunClock::fake));
        ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
        ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        ASSERT_NE(app_test::awaitMapWithNode(window(), kNodeId), nullptr);
        ASSERT_NO_FATAL_FAILURE(awaitServerQuote());
    }

    mindmap::MindmapView *map() const {
        auto *view = visible<mindmap_editor::EditMindMapView>();
        return view ? view->mapView() : nullptr;
    }

    MapSaveState mapSaveState() const {
        auto *actions = visible<mindmap_editor::MindmapSyncActions>();
        if (!actions || !actions->saveButton() || !actions->syncButton())
            return {};
        return {actions->saveButton()->isEnabled(), actions->syncButton()->isEnabled(),
                actions->stateLabel() ? actions->stateLabel()->text() : QString()};
    }

    std::string shownState() const {
        std::ostringstream shown;
        PrintTo(mapSaveState(), &shown);
        return shown.str();
    }

    // "席位 … 精算" once the server's quote is in, "估算" for the local estimate.
    QString seatChip() const {
        auto *body = visible<mindmap_editor::MindmapOverlayBody>();
        QWidget *chip = body ? body->seatFeeChip() : nullptr;
        return chip && chip->isVisible() ? chip->accessibleName() : QString();
    }

    // The quote is asked for once the map has stood still for the debounce: the clock moves past
    // it and the chip shows the server's figure.
    void awaitServerQuote() {
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(waitUntil([&] { return seatChip().endsWith(QStringLiteral(" 精算")); }))
            << seatChip().toStdString();
    }

    // The node's full page: from a narrow map, "编辑节点" of the node's sheet; from a wide one,
    // "编辑节点" of its context menu.
    node_editor::NodeEditPageScaffold *openNodePage(int width) {
        [&] {
            if (width < 1100) {
                ASSERT_NE(app_test::openNodeFromMap(window(), kNodeId), nullptr);
                return;
            }
            mindmap::MindmapView *view = map();
            ASSERT_NE(view, nullptr);
            clickAt(view, Qt::RightButton,
                    view->chipRectInView(view->rowOf(kNodeId)).center().toPoint());
            commands::NodeContextMenuRow *edit = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                if (auto *menu = topOverlay<commands::NodeContextMenu>())
                    for (commands::NodeContextMenuRow *row : menu->rows())
                        if (row->item().id == "node.edit" && app_test::placed(row))
                            edit = row;
                return edit != nullptr;
            }));
            EXPECT_EQ(edit->item().label, QStringLiteral("编辑节点"));
            clickAt(edit);
        }();
        node_editor::NodeEditPageScaffold *scaffold = nullptr;
        const bool shown = waitUntil([&] {
            scaffold = app_test::topNodeEditor(*running, QStringLiteral("编辑题型"));
            return scaffold && app_test::placed(scaffold->backButton()->button()) &&
                   app_test::problemEditorOf(scaffold->page());
        });
        EXPECT_TRUE(shown) << "the node's full page";
        test_support::drainEvents();
        return shown ? scaffold : nullptr;
    }

    // A click into the title, the caret to its end, the keys.
    static void typeIntoTitle(node_editor::NodeEditPage *page, const QString &text) {
        ASSERT_NE(page, nullptr);
        QTextEdit *title = page->titleSection()->editor()->textEdit();
        app_test::wheelIntoView(title);
        clickAt(title->viewport());
        ASSERT_TRUE(title->hasFocus()) << "the click gave the title the focus";
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_End, Qt::ControlModifier));
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(text));
    }

    // The page's back arrow and "确定" on "确认返回": the map once it shows again.
    void leaveDiscarding(node_editor::NodeEditPageScaffold *scaffold) {
        ASSERT_NE(scaffold, nullptr);
        clickAt(scaffold->backButton()->button());
        ui::Dialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = app_test::topDialogOf(window());
            return dialog && app_test::placed(dialog->actions().last());
        }));
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认返回"));
        ASSERT_EQ(dialog->actions().last()->text(), QStringLiteral("确定"));
        clickAt(dialog->actions().last());
        ASSERT_TRUE(waitUntil([&] {
            return app_test::topNodeEditor(*running, QStringLiteral("编辑题型")) == nullptr &&
                   map() && app_test::placed(map());
        })) << "back on the map";
        test_support::drainEvents();
    }

    // One character typed on the node's page and discarded: the map as it was, the chip back on
    // the server's quote. Then one typed and confirmed: not synced, the local estimate.
    void discardThenConfirm(int width) {
        ASSERT_NO_FATAL_FAILURE(openSpectrum(width));
        const MapSaveState before = mapSaveState();
        EXPECT_FALSE(before.saveEnabled);
        EXPECT_FALSE(before.syncEnabled);
        if (width >= 1100)
            EXPECT_EQ(before.stateLine, QStringLiteral("已同步"));

        node_editor::NodeEditPageScaffold *scaffold = openNodePage(width);
        ASSERT_NE(scaffold, nullptr);
        ASSERT_NO_FATAL_FAILURE(typeIntoTitle(scaffold->page(), QStringLiteral("x")));
        ASSERT_NO_FATAL_FAILURE(leaveDiscarding(scaffold));
        EXPECT_TRUE(waitUntil([&] { return mapSaveState() == before; })) << shownState();
        ASSERT_NO_FATAL_FAILURE(awaitServerQuote()) << "the chip is on the server's quote again";
        EXPECT_FALSE(seatChip().contains(QStringLiteral("估算")));
        EXPECT_EQ(calls("sync"), 0);

        // The same character confirmed: the node changes on the map, which is no longer synced.
        scaffold = openNodePage(width);
        ASSERT_NE(scaffold, nullptr);
        ASSERT_NO_FATAL_FAILURE(typeIntoTitle(scaffold->page(), QStringLiteral("x")));
        ASSERT_TRUE(app_test::pressInView(scaffold->page()->saveButton()));
        ASSERT_TRUE(waitUntil([&] {
            if (app_test::topNodeEditor(*running, QStringLiteral("编辑题型")) || !map())
                return false;
            const auto node = map()->index().nodeMap().value(kNodeId);
            return node && rich_text::titleDeltaToPlainText(node->title).trimmed() ==
                               QStringLiteral("母题x");
        })) << "the confirmed title on the map";
        // The sheet's "编辑节点" saves the confirmed node locally at once; the context menu's
        // leaves that to "保存".
        EXPECT_TRUE(waitUntil([&] {
            const MapSaveState after = mapSaveState();
            return after.syncEnabled &&
                   (width < 1100 ||
                    (after.saveEnabled && after.stateLine == QStringLiteral("未保存")));
        })) << shownState();
        clock.advance(std::chrono::seconds(1));
        test_support::drainEvents();
        EXPECT_TRUE(seatChip().endsWith(QStringLiteral(" 估算"))) << seatChip().toStdString();
    }
};

TEST_F(DiscardedNodeEditWindowTest, ADiscardedEditLeavesTheNarrowMapAsItWas) {
    discardThenConfirm(narrowWidth);
}

TEST_F(DiscardedNodeEditWindowTest, ADiscardedEditLeavesTheWorkspacesMapAsItWas) {
    discardThenConfirm(wideWidth);
}

// Wide: the node tapped on the map, a character typed into the pane's title and deleted again:
// the map is as it was, "保存" and "同步" disabled and "已同步", though the pane stays open.
TEST_F(DiscardedNodeEditWindowTest, AKeyTypedAndDeletedInThePaneLeavesTheMapAsItWas) {
    ASSERT_NO_FATAL_FAILURE(openSpectrum(wideWidth));
    const MapSaveState before = mapSaveState();
    ASSERT_EQ(before.stateLine, QStringLiteral("已同步"));
    ASSERT_NE(app_test::openNodeInPane(window(), kNodeId), nullptr);
    node_editor::NodeEditPage *pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = visible<node_editor::NodeEditPage>();
        return pane && pane->titleSection() && app_test::placed(pane->titleSection());
    }));
    test_support::drainEvents();
    EXPECT_EQ(mapSaveState(), before) << "opening the pane changes nothing";

    ASSERT_NO_FATAL_FAILURE(typeIntoTitle(pane, QStringLiteral("y")));
    ASSERT_TRUE(waitUntil([&] {
        const MapSaveState typed = mapSaveState();
        return typed.saveEnabled && typed.syncEnabled;
    })) << shownState();
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Backspace));
    ASSERT_EQ(rich_text::titleDeltaToPlainText(
                  QString::fromStdString(pane->titleController()->document().toJsonText()))
                  .trimmed(),
              QStringLiteral("母题"));
    EXPECT_TRUE(waitUntil([&] { return mapSaveState() == before; })) << shownState();
    EXPECT_EQ(calls("sync"), 0);
}

// Wide: the node tapped on the map, a character typed into the pane's editor; then the node's
// full page from its context menu, a character typed there, back and "确定". The pane still holds
// its change: the map is not synced and says so.
TEST_F(DiscardedNodeEditWindowTest, ThePanesDraftStillCountsAfterAFullPageIsDiscarded) {
    ASSERT_NO_FATAL_FAILURE(openSpectrum(wideWidth));
    ASSERT_NE(app_test::openNodeInPane(window(), kNodeId), nullptr);
    node_editor::NodeEditPage *pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = visible<node_editor::NodeEditPage>();
        return pane && pane->titleSection() && app_test::placed(pane->titleSection());
    }));
    ASSERT_NO_FATAL_FAILURE(typeIntoTitle(pane, QStringLiteral("y")));
    ASSERT_TRUE(waitUntil([&] { return mapSaveState().syncEnabled; }));

    node_editor::NodeEditPageScaffold *scaffold = openNodePage(wideWidth);
    ASSERT_NE(scaffold, nullptr);
    ASSERT_NE(scaffold->page(), pane);
    ASSERT_NO_FATAL_FAILURE(typeIntoTitle(scaffold->page(), QStringLiteral("x")));
    ASSERT_NO_FATAL_FAILURE(leaveDiscarding(scaffold));

    EXPECT_TRUE(waitUntil([&] {
        const MapSaveState after = mapSaveState();
        return after.saveEnabled && after.syncEnabled &&
               after.stateLine == QStringLiteral("有待确认草稿");
    })) << shownState();
    EXPECT_TRUE(pane->titleController()->document().plainText().contains(QStringLiteral("母题y")));
}

}  // namespace
}  // namespace discarded_node_edit_window_test
