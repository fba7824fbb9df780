// The node tiles, the add sheet with its order picker open, the delete options, the save-as
// sheet, the paste dialog and the node context menu, light and dark, into the gallery folder.

#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/copy_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/delete_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"
#include "lib/ui/select.h"
#include "support/button_presses.h"
#include "tile_session.h"
#include "widgets/commands/context_menu/node_context_menu.h"
#include "widgets/shared/app_dialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using namespace tiles_test;
using test_support::drainEvents;
using test_support::press;

// Builds a fresh spectrum on each call, so the light and the dark session never share node
// objects.
std::shared_ptr<protocol::EditSpectrum> tilesGallerySpectrum() {
    // This node gets a variable of its own because its kind has to be changed; the others go into
    // the list as makeNode returns them.
    auto section = makeNode("导数的几何意义");
    section->kind = protocol::ServerNodeKind::section;
    // Each name given in a node's second argument also appears as a node of its own, so keep the
    // two in step when renaming.
    auto spectrum =
        makeEditSpectrum({makeNode("函数", {"二次函数的最值", "导数的几何意义"}), makeNode("数列"),
                          makeNode("二次函数的最值", {"含参二次函数在闭区间上的最值问题"}),
                          makeNode("含参二次函数在闭区间上的最值问题"), section},
                         idsOf({"函数", "数列"}));
    spectrum->pastedNodes = idsOf({"数列", "导数的几何意义"});
    return spectrum;
}

// The window with what floats above it: the combo box's list is a window of its own.
void save(TileSession &session, const QString &name, ui::Brightness brightness,
          QWidget *popup = nullptr) {
    test_support::finishAnimations(&session.window);
    QWidget &window = session.window;
    // Twice the pixels with a device pixel ratio of 2 keeps painting in window coordinates: a
    // 400x300 window gives an 800x600 image at double sharpness.
    QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window.render(&painter);
    // Rendering the window leaves out other top-level windows, so the popup is painted at its
    // offset from the window: global (150, 260) against (100, 200) lands at (50, 60).
    if (popup && popup->isVisible())
        popup->render(&painter, popup->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()));
    // The painter has to let go of the image before it is written out.
    painter.end();
    const QString file = QStringLiteral(GALLERY_DIR "/%1-%2.png")
                             .arg(name, brightness == ui::Brightness::dark ? "dark" : "light");
    // A failed assertion returns from this helper only; the test records the failure and goes on
    // to the next picture.
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

TEST(NodeTilesGallery, TilesSheetsDialogAndMenuLightAndDark) {
    // QImage::save does not create directories, so the folder has to exist first; mkpath also
    // succeeds when it already does.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        TileSession session(tilesGallerySpectrum(), brightness, {nodeCommandGroups()});
        const auto node = session.node("二次函数的最值");
        const auto parent = session.node("函数");
        session.add(new mindmap_editor::IndexManipulateTile(node, parent));
        session.add(new mindmap_editor::EditTile(node));
        auto *copy = session.add(new mindmap_editor::CopyTile(node));
        session.add(new mindmap_editor::AddChildTile(node));
        session.add(new mindmap_editor::AddParentTile(session.node("数列")));
        auto *remove = session.add(new mindmap_editor::DeleteTile(node, parent));
        press(copy->header());
        save(session, QStringLiteral("node_tiles"), brightness);

        auto *addChild = session.window.findChild<mindmap_editor::AddChildTile *>();
        press(addChild);
        auto *sheet = session.inTop<mindmap_editor::AddConfigureView>();
        // The sheet is dereferenced next, so a missing one ends the test here, dark pass included.
        ASSERT_NE(sheet, nullptr);
        QComboBox *combo = sheet->orderPicker()->comboBox();
        // Animations finish before the list opens, so it is placed against the combo box's final
        // position.
        test_support::finishAnimations(&session.window);
        combo->showPopup();
        drainEvents();
        // The view sits inside the popup's container, so window() is needed to get the top-level
        // widget that save paints.
        save(session, QStringLiteral("node_add_sheet"), brightness, combo->view()->window());
        combo->hidePopup();
        press(sheet->group()->pasteTile());
        save(session, QStringLiteral("node_paste_dialog"), brightness);
        app::popUntilEditPage(&session.window);
        drainEvents();

        press(remove);
        save(session, QStringLiteral("node_delete_options"), brightness);
        app::popUntilEditPage(&session.window);
        drainEvents();

        press(copy->panel()->saveAsTile());
        save(session, QStringLiteral("node_save_as_sheet"), brightness);
        app::popUntilEditPage(&session.window);
        drainEvents();

        // The menu position is in global coordinates: with the window at (100, 50), the point
        // (120, 80) becomes (220, 130).
        auto menu = commands::showNodeContextMenu(&session.window,
                                                  session.window.mapToGlobal(QPoint(120, 80)), node,
                                                  parent, session.container());
        drainEvents();
        save(session, QStringLiteral("node_context_menu"), brightness);
        app::popUntilEditPage(&session.window);
        drainEvents();
    }
}

}  // namespace
