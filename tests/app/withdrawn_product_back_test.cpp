// A rejected product withdrawn from the data tab, through the program's own window against the
// fake server: "修改并重新发布" → "确认" opens its source spectrum in the editor in place of the
// home, so that nothing stands under the editor. The way back must still lead out: the back
// arrow and Escape go to the home, at once while nothing was changed, after "确认返回" → "确定"
// once the map was edited. Clicks land where the pointer is and keys where the focus is.

#include "app/home/signed_home_page.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/node_sheet.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/node_editor_navigation.h"
#include "features/node_editor/title_editor_section.h"
#include "features/spectrum_management/dashboard/author_dashboard_view.h"
#include "features/spectrum_management/dashboard/data_page.h"
#include "features/spectrum_management/products/product_grid.h"
#include "features/spectrum_management/products/unpublish_confirm_dialog.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/tile.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/cards/spectrum_card.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/refresh_area.h"
#include "window_walk_steps.h"

#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>

namespace {

using test_support::waitUntil;

const QUuid kWithdrawUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000e510"));
const QUuid kWithdrawAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000e520"));
const QUuid kWithdrawRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000e530"));

// The author's spectrum 9, the source of the rejected product: one problem node.
std::shared_ptr<protocol::EditSpectrum> sourceSpectrum() {
    auto root = app_test::serverNode(kWithdrawRootId, "函数的单调性");
    root->kind = protocol::ServerNodeKind::problem;
    return app_test::authorsSpectrum(9, QStringLiteral("函数"), {root}, {kWithdrawRootId});
}

// Product 4, published from spectrum 9 and rejected by moderation.
std::shared_ptr<protocol::SpectrumProduct> rejectedProduct() {
    return app_test::productRecord(4, 904, QStringLiteral("函数"),
                                   protocol::ModerationStatus::rejected);
}

class WithdrawnProductBackTest : public app_test::AuthorWindowTest {
protected:
    WithdrawnProductBackTest()
        : AuthorWindowTest(kWithdrawUserId, kWithdrawAuthorId, sourceSpectrum()) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
        app_test::replyEmptyDashboardStats(server);
        protocol::SpectrumProducts products;
        products.spectrumProducts = {rejectedProduct()};
        server.replyAlways("spectrumProduct", "getOnesProducts",
                           {.body = app_test::jsonText(products.toJson())});
        protocol::UnpublishResult withdrawn;
        withdrawn.success = true;
        withdrawn.sourceSpectrumId = 9;
        server.replyAlways("spectrumProduct", "unpublishRejectedProduct",
                           {.body = app_test::jsonText(withdrawn.toJson())});
    }

    router::Router *router() const { return running->window->app()->pageStack()->router(); }
    QWidget *topPage() const { return running->window->app()->pageStack()->topPage(); }
    template <class T>
    T *onTop() const {
        return app_test::visibleOnTopPage<T>(*running);
    }
    ui::Dialog *openDialog() const { return topOverlay<ui::Dialog>(); }

    // The author's dashboard on the data tab, from the home's bar and the tab's switch.
    spectrum_management::AuthorDashboardView *openDashboard() {
        spectrum_management::DataPage *data = app_test::openDataTab(*running);
        if (!data)
            return nullptr;
        if (!visible<spectrum_management::AuthorDashboardView>())
            app_test::clickAt(data->clientSwitch());
        spectrum_management::AuthorDashboardView *view = nullptr;
        const bool shown = waitUntil([&] {
            view = visible<spectrum_management::AuthorDashboardView>();
            return view && view->grid() && !view->grid()->cells().isEmpty() &&
                   app_test::placed(view->grid()->cells().first());
        });
        return shown ? view : nullptr;
    }

    // From the home: the product's card, its options' "修改并重新发布", the dialog's "确认"; the
    // map of the source spectrum once it shows, the editor alone on the stack.
    mindmap_editor::MindmapOverlayBody *withdrawAndEdit() {
        spectrum_management::AuthorDashboardView *view = openDashboard();
        if (!view) {
            ADD_FAILURE() << "the author's dashboard with the product's card";
            return nullptr;
        }
        auto *card = view->grid()->cells().first()->findChild<cards::SpectrumCard *>();
        if (!card) {
            ADD_FAILURE() << "the product's card";
            return nullptr;
        }
        if (auto *area = visible<app::RefreshArea>())
            if (auto *scroll = qobject_cast<QScrollArea *>(area->view()))
                scroll->ensureWidgetVisible(card->tapArea());
        app_test::clickAt(card->tapArea());
        ui::Tile *tile = nullptr;
        if (!waitUntil([&] {
                QWidget *sheet =
                    window()->findChild<QWidget *>(QStringLiteral("SpectrumOptionsSheet"));
                tile = sheet ? sheet->findChild<ui::Tile *>(QStringLiteral("修改并重新发布"))
                             : nullptr;
                auto *panel =
                    sheet ? qobject_cast<ui::Sheet *>(ui::Overlay::enclosing(sheet)) : nullptr;
                return app_test::placed(tile) && panel &&
                       panel->content()->geometry() == panel->panelGeometry();
            })) {
            ADD_FAILURE() << "the options sheet with \"修改并重新发布\"";
            return nullptr;
        }
        app_test::clickAt(tile);
        spectrum_management::UnpublishConfirmDialog *dialog = nullptr;
        if (!waitUntil([&] {
                dialog = topOverlay<spectrum_management::UnpublishConfirmDialog>();
                return dialog && app_test::placed(dialog->confirmButton());
            })) {
            ADD_FAILURE() << "the withdrawal dialog";
            return nullptr;
        }
        app_test::clickAt(dialog->confirmButton());
        mindmap_editor::MindmapOverlayBody *body = nullptr;
        if (!waitUntil([&] {
                body = onTop<mindmap_editor::MindmapOverlayBody>();
                return body && body->editView() && body->editView()->chipOf(kWithdrawRootId) &&
                       ui::Overlay::openOverlays(window()).isEmpty();
            })) {
            ADD_FAILURE() << "the source spectrum's map, at " << topPath().toStdString();
            return nullptr;
        }
        EXPECT_EQ(topPath(), QStringLiteral("/mindmap/9"));
        EXPECT_EQ(router()->stack().size(), 1) << "the editor replaced the home";
        EXPECT_FALSE(router()->canPop());
        return body;
    }

    // Keys go to the focus widget, else to the window, as the window system sends them.
    void pressKeyInWindow(Qt::Key key) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == window() ? focus : window(), key);
        test_support::drainEvents();
    }

    // Back at the home, the data tab's dashboard showing again, nothing left open over it, and
    // the editor's lock given back: the `leaves`-th release of the test.
    void expectHome(int leaves = 1) {
        ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }))
            << topPath().toStdString();
        EXPECT_EQ(router()->stack().size(), 1);
        ASSERT_TRUE(waitUntil([&] {
            return visible<app::SignedHomePage>() &&
                   visible<spectrum_management::AuthorDashboardView>() &&
                   ui::Overlay::openOverlays(window()).isEmpty();
        })) << "the home it came from";
        ASSERT_TRUE(waitUntil([&] { return calls("releaseEditSpectrumLock") >= leaves; }))
            << "the editor gave its lock back";
    }

    // An edit on the narrow page: the node tapped on the map, "编辑节点" in its sheet, a title
    // typed and "确定": the map's history holds two entries.
    void editTheRootNode() {
        auto *page = onTop<mindmap_editor::MindmapEditPage>();
        ASSERT_NE(page, nullptr);
        mindmap::MindmapView *map = page->body()->editView()->mapView();
        const int row = map->rowOf(kWithdrawRootId);
        ASSERT_GE(row, 0);
        app_test::clickAt(map, Qt::LeftButton, map->chipRectInView(row).center().toPoint());
        mindmap_editor::NodeSheetContent *sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            ui::Overlay *top = topOverlay();
            sheet = top ? top->findChild<mindmap_editor::NodeSheetContent *>() : nullptr;
            auto *panel = qobject_cast<ui::Sheet *>(top);
            return sheet && !sheet->tiles().isEmpty() && app_test::placed(sheet->tiles().first()) &&
                   (!panel || panel->content()->geometry() == panel->panelGeometry());
        }));
        app_test::clickAt(sheet->tiles().first());
        node_editor::NodeEditPage *editor = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            editor = onTop<node_editor::NodeEditPage>();
            return editor && editor->titleSection() && editor->saveButton() &&
                   app_test::placed(editor->titleSection()->editor()->textEdit());
        }));
        app_test::clickAt(editor->titleSection()->editor()->textEdit());
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("xy")));
        ASSERT_TRUE(app_test::pressInView(editor->saveButton()));
        ASSERT_TRUE(waitUntil([&] {
            return onTop<mindmap_editor::MindmapEditPage>() == page &&
                   page->backAction()->historyLength() == 2 &&
                   ui::Overlay::openOverlays(window()).isEmpty();
        })) << "the saved node is one step of the map's history";
    }

    // "确认返回" shows; its "确定" is pressed.
    void confirmLeaving() {
        ui::Dialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = openDialog();
            return dialog && dialog->titleLabel()->text() == QStringLiteral("确认返回") &&
                   app_test::placed(dialog->actions().last());
        }));
        EXPECT_EQ(topPath(), QStringLiteral("/mindmap/9")) << "it asks before it leaves";
        EXPECT_EQ(dialog->actions().last()->text(), QStringLiteral("确定"));
        app_test::clickAt(dialog->actions().last());
    }
};

TEST_F(WithdrawnProductBackTest, TheBackArrowAndEscapeLeadHomeFromTheEditorAlone) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));

    // Nothing changed: the back arrow leaves at once, to the home.
    ASSERT_NE(withdrawAndEdit(), nullptr);
    auto *page = onTop<mindmap_editor::MindmapEditPage>();
    ASSERT_NE(page, nullptr) << "the narrow editing page at 1024 wide";
    app_test::clickAt(page->backAction()->backButton()->button());
    ASSERT_NO_FATAL_FAILURE(expectHome());
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(calls("unpublishRejectedProduct"), 1);

    // Escape, the same way.
    ASSERT_NE(withdrawAndEdit(), nullptr);
    ASSERT_NO_FATAL_FAILURE(pressKeyInWindow(Qt::Key_Escape));
    ASSERT_NO_FATAL_FAILURE(expectHome(2));
    EXPECT_EQ(calls("releaseEditSpectrumLock"), 2);
}

TEST_F(WithdrawnProductBackTest, AfterAnEditTheyAskFirstAndThenLeadHome) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));

    ASSERT_NE(withdrawAndEdit(), nullptr);
    ASSERT_NO_FATAL_FAILURE(editTheRootNode());
    auto *page = onTop<mindmap_editor::MindmapEditPage>();
    ASSERT_NE(page, nullptr);
    app_test::clickAt(page->backAction()->backButton()->button());
    ASSERT_NO_FATAL_FAILURE(confirmLeaving());
    ASSERT_NO_FATAL_FAILURE(expectHome());

    ASSERT_NE(withdrawAndEdit(), nullptr);
    ASSERT_NO_FATAL_FAILURE(editTheRootNode());
    ASSERT_NO_FATAL_FAILURE(pressKeyInWindow(Qt::Key_Escape));
    ASSERT_NO_FATAL_FAILURE(confirmLeaving());
    ASSERT_NO_FATAL_FAILURE(expectHome(2));
}

}  // namespace

namespace {

// In a wide window the editor is the workspace, whose back arrow stands in the map's pane, not
// in a header: Escape still goes through it, straight home while nothing is pending, after
// "确认返回" once a node's title was typed in the editor pane.
TEST_F(WithdrawnProductBackTest, InTheWideWorkspaceEscapeAsksThroughTheMapsBackArrow) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));

    ASSERT_NE(withdrawAndEdit(), nullptr);
    ASSERT_NE(onTop<mindmap_editor::MindmapPanel>(), nullptr) << "the workspace at 1300 wide";
    ASSERT_NO_FATAL_FAILURE(pressKeyInWindow(Qt::Key_Escape));
    ASSERT_NO_FATAL_FAILURE(expectHome());
    EXPECT_EQ(openDialog(), nullptr);

    ASSERT_NE(withdrawAndEdit(), nullptr);
    auto *panel = onTop<mindmap_editor::MindmapPanel>();
    ASSERT_NE(panel, nullptr);
    mindmap::MindmapView *map = panel->body()->editView()->mapView();
    app_test::tapNodeChip(map, kWithdrawRootId);
    node_editor::NodeEditPage *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = onTop<node_editor::NodeEditPage>();
        return editor && editor->titleSection() &&
               app_test::placed(editor->titleSection()->editor()->textEdit());
    }));
    app_test::clickAt(editor->titleSection()->editor()->textEdit());
    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("xy")));
    // Escape in the title is the editor's own: the author clicks on the map's ground first.
    app_test::clickAt(map, Qt::LeftButton, QPoint(12, map->height() - 12));
    ASSERT_FALSE(QApplication::focusWidget() &&
                 QApplication::focusWidget()->testAttribute(Qt::WA_InputMethodEnabled))
        << "the focus left the text";
    ASSERT_NO_FATAL_FAILURE(pressKeyInWindow(Qt::Key_Escape));
    ASSERT_NO_FATAL_FAILURE(confirmLeaving());
    ASSERT_NO_FATAL_FAILURE(expectHome(2));
}

}  // namespace
