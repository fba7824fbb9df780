// A new author's first minutes in the editor, in the program's own window against the fake
// server: signed in on the login page, his list opened from the home, a spectrum opened from it,
// and a node added from each place the map offers the add sheet: the empty map's guide card,
// the tool cluster's "+", the command palette's and the context menu's "增加子级" and the node
// sheet of a narrow window. Every click lands where the pointer is, every key where the focus
// is; the new node has to appear on the map.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"
#include "features/mindmap_editor/widgets/mindmap_tool_buttons.h"
#include "features/mindmap_editor/widgets/node_sheet.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"
#include "services/core/app_theme_settings.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "signed_in_author_script.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/commands/context_menu/node_context_menu.h"
#include "widgets/commands/palette/command_palette.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTextEdit>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <ostream>

namespace map_add_sheet_test {
namespace {

using namespace std::chrono_literals;
using app_test::clickAt;
using app_test::commitText;
using app_test::pressKey;
using test_support::awaitTask;
using test_support::waitUntil;

const QUuid authorUserId =
    QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7a69"));
const QUuid rootNodeId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000009a1"));
const QUuid childNodeId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000009a2"));
constexpr std::int64_t spectrumId = 9;

// The author's spectrum as his list and the editor load it: without any node, or with one root
// over one child.
std::shared_ptr<protocol::EditSpectrum> authorSpectrum(bool empty) {
    using app_test::serverNode;
    if (empty)
        return app_test::authorsSpectrum(spectrumId, QStringLiteral("极限"), {}, {});
    return app_test::authorsSpectrum(
        spectrumId, QStringLiteral("极限"),
        {serverNode(rootNodeId, "数列的极限", {childNodeId}), serverNode(childNodeId, "夹逼准则")},
        {rootNodeId});
}

// Turns the mouse wheel over the scrolling area that holds the widget until all of it shows.
void scrollIntoView(QWidget *target) {
    // The page may build its controls again while it scrolls.
    const QPointer<QWidget> widget = target;
    QPointer<QWidget> viewport;
    for (QWidget *up = widget->parentWidget(); up && !viewport; up = up->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(up))
            viewport = area->viewport();
    const auto shown = [&] {
        return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint()), widget->size()));
    };
    for (int turn = 0; turn < 100 && widget && viewport && !shown(); ++turn) {
        const QPoint at = viewport->rect().center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        test_support::drainEvents();
    }
}

enum class Opener { guideCard, addRootButton, palette, contextMenu, nodeSheet };

struct AddRow {
    const char *name;
    bool emptySpectrum;
    Opener opener;
    int windowWidth;
    const char *tile;
    const char *title;
};

void PrintTo(const AddRow &row, std::ostream *out) {
    *out << row.name;
}

class MapAddSheetTest : public app_test::AuthorWindowTest,
                        public testing::WithParamInterface<AddRow> {
protected:
    MapAddSheetTest()
        : AuthorWindowTest(authorUserId, QUuid::fromString(QStringLiteral(
                                             "00000000-0000-4000-8000-00000000a069"))) {}

    // A page pushed over the route's own (the node editor's).
    bool pushedOnTop() const {
        return running->window->app()->pageStack()->router()->top().pushed != nullptr;
    }
    static QAbstractButton *buttonTitled(QWidget *in, const QString &text) {
        for (QAbstractButton *button : in->findChildren<QAbstractButton *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }

    // Starts the program in a window of the given width, signs in on its login page, switches
    // the spectrums tab to the author's list and opens the spectrum from its card.
    void openSpectrum(bool empty, int width) {
        app_test::replyAuthorsSpectrum(server, *authorSpectrum(empty));
        ASSERT_NO_FATAL_FAILURE(launch(QSize(width, 760)));
        ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
        ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/mindmap/9"); }));
        ASSERT_TRUE(waitUntil([&] {
            mindmap_editor::EditMindMapView *view = editView();
            return view && (empty ? view->showsGuideCard() && view->guideCard()->isVisible() &&
                                        view->guideCard()->addButton()->isEnabled()
                                  : view->chipOf(rootNodeId).has_value());
        }));
        test_support::drainEvents();
    }

    // Looked up each time: the page builds its map again as the editing state changes.
    mindmap_editor::EditMindMapView *editView() const {
        return visible<mindmap_editor::EditMindMapView>();
    }

    QPoint chipCentre(const QUuid &id) const {
        mindmap::MindmapView *map = editView()->mapView();
        return map->chipRectInView(map->rowOf(id)).center().toPoint();
    }

    // Opens the add sheet the way the row says; gives its view once the sheet has slid in.
    mindmap_editor::AddConfigureView *openAddSheet(Opener opener) {
        if (!editView())
            return nullptr;
        switch (opener) {
        case Opener::guideCard:
            clickAt(editView()->guideCard()->addButton());
            break;
        case Opener::addRootButton:
            if (auto *plus = visible<mindmap_editor::AddRootNodeButton>())
                clickAt(plus);
            break;
        case Opener::palette:
            // A tap selects the node in the wide workspace; the palette acts on the selection.
            clickAt(editView()->mapView(), Qt::LeftButton, chipCentre(rootNodeId));
            pressKey(Qt::Key_K, Qt::ControlModifier);
            if (auto *palette = qobject_cast<commands::CommandPaletteModal *>(topOverlay())) {
                test_support::finishAnimations(palette);
                commitText(QStringLiteral("增加子级"));
                pressKey(Qt::Key_Return);
            }
            break;
        case Opener::contextMenu:
            clickAt(editView()->mapView(), Qt::RightButton, chipCentre(rootNodeId));
            if (auto *menu = qobject_cast<commands::NodeContextMenu *>(topOverlay()))
                if (QAbstractButton *row = buttonTitled(menu, QStringLiteral("增加子级")))
                    clickAt(row);
            break;
        case Opener::nodeSheet:
            clickAt(editView()->mapView(), Qt::LeftButton, chipCentre(rootNodeId));
            if (ui::Overlay *sheet = topOverlay()) {
                test_support::finishAnimations(sheet);
                if (sheet->findChild<mindmap_editor::NodeSheetContent *>())
                    if (QAbstractButton *tile =
                            buttonTitled(sheet, QStringLiteral("为该节点增加子级")))
                        clickAt(tile);
            }
            break;
        }
        mindmap_editor::AddConfigureView *sheet = nullptr;
        waitUntil([&] {
            ui::Overlay *top = topOverlay();
            sheet = top ? top->findChild<mindmap_editor::AddConfigureView *>() : nullptr;
            return sheet && sheet->isVisible();
        });
        if (sheet)
            test_support::finishAnimations(topOverlay());
        test_support::drainEvents();
        return sheet;
    }

    // What the window shows, for a failure's message.
    QString whereTheAuthorIs() const {
        QStringList parts{
            QStringLiteral("route %1%2").arg(topPath(), pushedOnTop() ? "+pushed" : "")};
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window()))
            parts.append(QString::fromLatin1(overlay->metaObject()->className()));
        if (mindmap_editor::EditMindMapView *view = editView())
            for (const auto &node : view->mapView()->index().nodeMap())
                parts.append(QStringLiteral("node \"%1\"")
                                 .arg(rich_text::titleDeltaToPlainText(node->title)));
        return parts.join(QStringLiteral(", "));
    }

    // The node of the map whose title reads so, when the map draws it.
    std::shared_ptr<const protocol::ServerNode> drawnNodeTitled(const QString &title) const {
        mindmap_editor::EditMindMapView *view = editView();
        mindmap::MindmapView *map = view ? view->mapView() : nullptr;
        if (!map || !map->isVisible())
            return nullptr;
        for (const auto &node : map->index().nodeMap())
            if (rich_text::titleDeltaToPlainText(node->title).trimmed() == title &&
                map->rowOf(node->id) >= 0)
                return node;
        return nullptr;
    }
};

// From the sheet, the author picks the kind of node, names it in the node editor and confirms:
// he is back on the map, every sheet closed, and the map draws the new node where it belongs.
TEST_P(MapAddSheetTest, TheSheetsTileAddsANodeThatTheMapThenDraws) {
    const AddRow &row = GetParam();
    openSpectrum(row.emptySpectrum, row.windowWidth);
    ASSERT_NE(editView(), nullptr);
    mindmap_editor::AddConfigureView *sheet = openAddSheet(row.opener);
    ASSERT_NE(sheet, nullptr) << "the add sheet opened";

    QAbstractButton *tile = buttonTitled(sheet, QString::fromUtf8(row.tile));
    ASSERT_NE(tile, nullptr);
    clickAt(tile);
    // The editor the tile opens is a page over the map's (the wide workspace has a panel
    // editor of its own beside the map).
    node_editor::NodeEditPage *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget *top = running->window->app()->pageStack()->topPage();
        editor = pushedOnTop() && top ? top->findChild<node_editor::NodeEditPage *>() : nullptr;
        return editor && editor->isVisible() && editor->titleSection() && editor->saveButton() &&
               editor->titleSection()->isVisible();
    })) << "the tile opened the node editor";
    test_support::drainEvents();
    clickAt(editor->titleSection()->editor()->textEdit()->viewport());
    const QString title = QString::fromUtf8(row.title);
    commitText(title);
    scrollIntoView(editor->saveButton());
    clickAt(editor->saveButton());

    ASSERT_TRUE(waitUntil([&] {
        return !pushedOnTop() && topPath() == QStringLiteral("/mindmap/9") &&
               ui::Overlay::openOverlays(window()).isEmpty() && drawnNodeTitled(title);
    })) << "back on the map, which draws the new node; "
        << whereTheAuthorIs().toStdString();
    const auto added = drawnNodeTitled(title);
    const mindmap::MindmapIndex index = editView()->mapView()->index();
    const bool child = row.opener == Opener::palette || row.opener == Opener::contextMenu ||
                       row.opener == Opener::nodeSheet;
    QList<QUuid> parents;
    for (const auto &parent : index.getParents(*added))
        parents.append(parent->id);
    if (child) {
        EXPECT_EQ(parents, QList<QUuid>{rootNodeId}) << "a child of the node it was asked for";
        QList<QUuid> children;
        for (const auto &relation : index.getChildRelations(*index.nodeMap().value(rootNodeId)))
            children.append(relation.nodeId);
        EXPECT_EQ(children, (QList<QUuid>{childNodeId, added->id})) << "at the end";
    } else {
        EXPECT_TRUE(parents.isEmpty());
        QList<QUuid> roots;
        for (const auto &relation : index.getRootRelations())
            roots.append(relation.nodeId);
        EXPECT_EQ(roots.size(), row.emptySpectrum ? 1 : 2);
        EXPECT_EQ(roots.last(), added->id) << "a root at the end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Openers, MapAddSheetTest,
    testing::Values(
        AddRow{"GuideCardOnAnEmptySpectrum", true, Opener::guideCard, 900, "新增题型节点",
               "第一题"},
        AddRow{"PlusOnAnEmptySpectrum", true, Opener::addRootButton, 900, "新增精讲节点", "总纲"},
        AddRow{"PlusOnAFullSpectrum", false, Opener::addRootButton, 900, "新增题型节点", "新根"},
        AddRow{"PaletteInTheWideWorkspace", false, Opener::palette, 1280, "新增题型节点", "单调"},
        AddRow{"ContextMenu", false, Opener::contextMenu, 900, "新增精讲节点", "方法"},
        AddRow{"NarrowNodeSheet", false, Opener::nodeSheet, 900, "新增题型节点", "子题"}),
    [](const testing::TestParamInfo<AddRow> &row) { return std::string(row.param.name); });

// The add sheet over an empty spectrum, light and dark.
class MapAddSheetGallery : public MapAddSheetTest {};

TEST_F(MapAddSheetGallery, TheEmptySpectrumsAddSheetLightAndDark) {
    openSpectrum(true, 900);
    ASSERT_NE(editView(), nullptr);
    ASSERT_NE(openAddSheet(Opener::guideCard), nullptr);
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    QWidget *themed = running->window->app()->pageStack();
    ui::ThemeHost::of(themed)->setAnimationDuration(0);
    for (const auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
        awaitTask(running->root->notifier(app::appThemeSettingsProvider).setMode(mode));
        const bool dark = mode == app::AppThemeModeOption::dark;
        ASSERT_TRUE(waitUntil([&] { return ui::themeOf(themed).dark == dark; }));
        test_support::drainEvents();
        QImage shot(window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(2);
        shot.fill(Qt::transparent);
        QPainter painter(&shot);
        window()->render(&painter);
        painter.end();
        const QString file = QStringLiteral("%1/zinc-%2-empty-spectrum-add-sheet.png")
                                 .arg(folder, dark ? "dark" : "light");
        ASSERT_TRUE(shot.save(file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace map_add_sheet_test
