// The editing workspace as a new author meets it, in the program's own window against the fake
// server: signed in on the login page, his list opened from the home, a spectrum opened from its
// card in a wide window, and from there only clicks where the pointer is and keys where the focus
// is. A formula typed at once survives a press on its dialog's title and lands in the node; a
// sync the server never answers toasts in the author's words once the reply limit passes on the
// program's clock; a deleted node takes its tooltip with it; the recycle bin still closes on
// Escape after a restore; the save shortcut is named as the platform names it.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/recycle_bin_views.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/delta/delta.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/toasts.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "signed_in_author_script.h"
#include "support/app_fakes.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"
#include "widgets/commands/context_menu/node_context_menu.h"
#include "widgets/commands/menu/app_menu_host.h"
#include "widgets/commands/palette/command_palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace editing_window_test {
namespace {

using namespace std::chrono_literals;
using test_support::waitUntil;

const QUuid authUserId = QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7e69"));
const QUuid rootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e01"));
const QUuid childId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e02"));
const QUuid binnedId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e03"));

// The author's spectrum 5: a root over one child on the map, and one node in the recycle bin.
std::shared_ptr<protocol::EditSpectrum> windowSpectrum() {
    using app_test::serverNode;
    auto edit = app_test::authorsSpectrum(5, QStringLiteral("导数"),
                                          {serverNode(rootId, "导数的定义", {childId}),
                                           serverNode(childId, "切线斜率"),
                                           serverNode(binnedId, "旧的例题")},
                                          {rootId});
    edit->removedNodes = {binnedId};
    return edit;
}

// Keys go where the author's would: to the widget with the focus, else to the window.
void keyInto(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window, key, modifiers);
    test_support::drainEvents();
}

class EditingWindowTest : public app_test::AuthorWindowTest {
protected:
    EditingWindowTest()
        : AuthorWindowTest(
              authUserId, QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000ae69")),
              windowSpectrum()) {}

    mindmap::MindmapView *map() const { return panel->body()->editView()->mapView(); }
    QPoint chipCentre(const QUuid &id) const {
        return map()->chipRectInView(map()->rowOf(id)).center().toPoint();
    }

    // Starts the program on its clock, signs in on the login page, opens the author's list from
    // the home and the spectrum from its card; the map pane once the map shows the root.
    void openSpectrum(protocol::ClientTimeouts timeouts = {}) {
        // Wide: the workspace, with the node editor's pane beside the map.
        ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 800), app_test::RunClock::fake, timeouts));
        ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
        ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        ASSERT_TRUE(waitUntil([&] {
            panel = visible<mindmap_editor::MindmapPanel>();
            return panel && panel->body() && panel->body()->isVisible() &&
                   panel->body()->editView() && panel->syncActions() &&
                   panel->syncActions()->stateLabel() &&
                   panel->body()->editView()->chipOf(rootId).has_value();
        }));
        test_support::drainEvents();
    }

    // Deletes a node from its context menu's "删除节点"; true once the map no longer shows it.
    bool deleteFromContextMenu(const QUuid &id) {
        app_test::clickAt(map(), Qt::RightButton, chipCentre(id));
        commands::NodeContextMenuRow *remove = nullptr;
        if (!waitUntil([&] {
                if (auto *menu = topOverlay<commands::NodeContextMenu>())
                    for (commands::NodeContextMenuRow *row : menu->rows())
                        if (row->item().id == "node.delete")
                            remove = row;
                return remove != nullptr;
            }))
            return false;
        app_test::clickAt(remove);
        return waitUntil([&] { return !panel->body()->editView()->chipOf(id).has_value(); });
    }

    mindmap_editor::MindmapPanel *panel = nullptr;
};

// The node tapped on the map opens in the editor pane; its toolbar's formula button opens
// "插入数学公式" with the keyboard already in the formula. A press on the dialog's title is the
// author's, not a dismissal: the typed formula stays, and confirming puts it in the content.
TEST_F(EditingWindowTest, AFormulaTypedAtOnceOutlivesAPressOnItsTitleAndLandsInTheContent) {
    ASSERT_NO_FATAL_FAILURE(openSpectrum());
    app_test::clickAt(map(), Qt::LeftButton, chipCentre(rootId));
    node_editor::NodeEditPage *editor = nullptr;
    rich_text::Editor *content = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = visible<node_editor::NodeEditPage>();
        if (!editor)
            return false;
        for (rich_text::Editor *found : editor->findChildren<rich_text::Editor *>())
            if (found->isVisible() && found->controller() != editor->titleController())
                content = found;
        return content != nullptr;
    }));
    // Into the part of the content that shows in the window.
    QWidget *viewport = content->textEdit()->viewport();
    app_test::clickAt(viewport, Qt::LeftButton, viewport->visibleRegion().boundingRect().center());
    QAbstractButton *formulaButton = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (node_content::NodeRichToolbar *toolbar :
             window()->findChildren<node_content::NodeRichToolbar *>())
            if (toolbar->isVisible() && toolbar->controller() == content->controller())
                if (QWidget *control = toolbar->control(QStringLiteral("formula")))
                    formulaButton = qobject_cast<QAbstractButton *>(control)
                                        ? qobject_cast<QAbstractButton *>(control)
                                        : control->findChild<QAbstractButton *>();
        return formulaButton && formulaButton->isVisible();
    }));
    app_test::clickAt(formulaButton);
    math_input::MathInputDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = topOverlay<math_input::MathInputDialog>();
        return dialog && dialog->isVisible();
    }));
    test_support::finishAnimations(dialog);
    QPointer<math_input::MathInputDialog> open = dialog;
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("插入数学公式"));

    // Typed at once: the keys go where the focus already is.
    auto *input = qobject_cast<QTextEdit *>(QApplication::focusWidget());
    ASSERT_NE(input, nullptr) << "the focus is not in a text input";
    ASSERT_TRUE(dialog->isAncestorOf(input));
    QTest::keyClicks(input, QStringLiteral("x+1"));
    test_support::drainEvents();
    ASSERT_EQ(input->toPlainText().trimmed(), QStringLiteral("x+1")) << "the keys went elsewhere";

    app_test::clickAt(dialog->titleLabel());
    ASSERT_FALSE(open.isNull());
    EXPECT_FALSE(open->isFinished()) << "a press on the title closed the dialog";
    EXPECT_EQ(input->toPlainText().trimmed(), QStringLiteral("x+1"));

    app_test::clickAt(open->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !open || open->isFinished(); }));
    // The formulas the node's content now holds, read where each embed stands.
    const delta::Delta &document = content->controller()->document();
    QStringList formulas;
    for (qsizetype offset = 0; offset < document.length(); ++offset) {
        rich_text::Controller reader(document, rich_text::TextSelection::collapsed(offset));
        if (auto found = formulas::findSelectedMathEmbed(reader); found && found->offset == offset)
            formulas.append(found->latex);
    }
    EXPECT_EQ(formulas, QStringList{QStringLiteral("x+1")}) << document.toJsonText();
}

// The server takes the sync and never answers. Once the reply limit has passed on the program's
// clock the author reads what he can do, in his language; the technical text is for the log.
TEST_F(EditingWindowTest, ASyncTheServerNeverAnswersToastsTheNetworkMessageAfterTheReplyLimit) {
    // The connection limit apart from the reply's, to see which one is running.
    ASSERT_NO_FATAL_FAILURE(openSpectrum({.connection = 60s, .replyStart = 20s}));
    mindmap_editor::MindmapSyncActions *actions = panel->syncActions();
    ASSERT_TRUE(deleteFromContextMenu(childId));
    ASSERT_TRUE(waitUntil([&] { return actions->stateLabel()->text() == "未保存"; }));
    app_test::clickAt(actions->saveButton());
    ASSERT_TRUE(waitUntil([&] {
        return actions->stateLabel()->text() == "已保存（未同步）" &&
               actions->syncButton()->isEnabled();
    }));

    // The save's own toast is read and gone.
    ui::ToastArea *toasts = ui::ToastArea::of(actions);
    ASSERT_NE(toasts, nullptr);
    app_test::clearToasts(toasts);
    server.replyAlways("node", "sync", {.silent = true});
    app_test::LogCapture log;
    app_test::clickAt(actions->syncButton());
    ASSERT_TRUE(waitUntil([&] { return calls("sync") == 1; }));
    // The server can hold the request before the client hears that it went, and only from then
    // does the reply limit run.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingDueIn(20s) == 1; }));
    test_support::drainEvents();
    clock.advance(20s - 1ms);
    test_support::drainEvents();
    EXPECT_EQ(app_test::toastTitles(toasts), QStringList{}) << "given up before the limit";

    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !app_test::toastTitles(toasts).isEmpty(); }));
    EXPECT_EQ(app_test::toastTitles(toasts),
              QStringList{QStringLiteral("同步失败: 网络连接出现问题，请检查网络后重试")})
        << app_test::toastTitles(toasts).join('|').toStdString();
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (QWidget *toast : toasts->toasts())
        for (const QLabel *label : toast->findChildren<QLabel *>())
            EXPECT_FALSE(label->text().contains(latin)) << label->text().toStdString();
    for (const QLabel *label : window()->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("No reply")))
            << label->text().toStdString();
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("No reply from the server")))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(actions->stateLabel()->text(), "已保存（未同步）");
}

// The pointer rests on a node, and its tooltip holds the node's text; the node deleted from its
// context menu takes the tooltip with it, so nothing of it shows when the pointer comes back.
TEST_F(EditingWindowTest, ADeletedNodeTakesItsTooltipWithIt) {
    ASSERT_NO_FATAL_FAILURE(openSpectrum());
    QTest::mouseMove(window()->windowHandle(), map()->mapTo(window(), QPoint(2, 2)));
    QTest::mouseMove(window()->windowHandle(), map()->mapTo(window(), chipCentre(childId)));
    test_support::drainEvents();
    ASSERT_TRUE(map()->tooltip()->text().contains(QStringLiteral("切线斜率")))
        << map()->tooltip()->text().toStdString();

    // The menu goes from under the pointer, which rests where its row was, over the map.
    ASSERT_TRUE(deleteFromContextMenu(childId));
    ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window()).isEmpty(); }));
    test_support::drainEvents();
    EXPECT_EQ(map()->tooltip()->text(), QString()) << map()->tooltip()->text().toStdString();
    EXPECT_FALSE(map()->tooltip()->isShowing());
}

// The node in the editor pane deleted from its context menu, or with its parent: its editor
// closes, what was typed in it goes with it, and the pane asks for a node again. The node stays
// off the map.
class EditingWindowDeleteTest : public EditingWindowTest,
                                public testing::WithParamInterface<bool> {};

TEST_P(EditingWindowDeleteTest, DeletingANodeClosesItsEditorWithNothingSaved) {
    const QUuid deleted = GetParam() ? rootId : childId;
    ASSERT_NO_FATAL_FAILURE(openSpectrum());
    app_test::clickAt(map(), Qt::LeftButton, chipCentre(childId));
    node_editor::NodeEditPage *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = visible<node_editor::NodeEditPage>();
        return editor && editor->titleSection() && editor->titleSection()->isVisible();
    }));
    const QPointer<node_editor::NodeEditPage> open = editor;
    app_test::clickAt(editor->titleSection()->editor()->textEdit()->viewport());
    ASSERT_NO_FATAL_FAILURE(app_test::commitText(QStringLiteral("改了")));

    ASSERT_TRUE(deleteFromContextMenu(deleted));
    auto *body = panel->window()->findChild<node_editor::detail::_NodeEditorPanelBody *>();
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }))
        << "the deleted node's editor still shows";
    ASSERT_TRUE(waitUntil([&] { return body->message() && body->message()->isVisible(); }));
    EXPECT_EQ(body->message()->text(), "请选择一个节点开始编辑");
    EXPECT_EQ(visible<node_editor::NodeEditPage>(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !open; })) << "the editor is taken down";
    test_support::drainEvents();
    EXPECT_FALSE(panel->body()->editView()->chipOf(childId).has_value())
        << "nothing brought the node back";
}

INSTANTIATE_TEST_SUITE_P(TheNodeOrItsParent, EditingWindowDeleteTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &row) {
                             return std::string(row.param ? "ItsParent" : "TheNode");
                         });

// The bin's restore button goes with its row; the keyboard stays in the bin, so Escape closes it.
TEST_F(EditingWindowTest, EscapeClosesTheRecycleBinAfterARestore) {
    ASSERT_NO_FATAL_FAILURE(openSpectrum());
    mindmap_editor::RecycleBinButton *binButton = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        binButton = visible<mindmap_editor::RecycleBinButton>();
        return binButton != nullptr;
    }));
    app_test::clickAt(binButton->button());
    mindmap_editor::RecycleBinDialog *bin = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bin = topOverlay<mindmap_editor::RecycleBinDialog>();
        return bin && !bin->findChildren<mindmap_editor::RecycleBinRow *>().isEmpty();
    }));
    test_support::finishAnimations(bin);
    QPointer<mindmap_editor::RecycleBinDialog> open = bin;
    QAbstractButton *restore = nullptr;
    for (QAbstractButton *button : bin->findChildren<QAbstractButton *>())
        if (button->isVisible() &&
            button->accessibleDescription() == QStringLiteral("恢复到暂存库，随后可自行贴回图谱"))
            restore = button;
    ASSERT_NE(restore, nullptr);
    app_test::clickAt(restore);
    ASSERT_TRUE(waitUntil([&] {
        return open && open->findChildren<mindmap_editor::RecycleBinRow *>().isEmpty();
    })) << "restored";

    keyInto(window(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !open || open->isFinished(); }))
        << "Escape went to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "no widget");
}

// Where the window names the save shortcut, the menu bar's "文件" and the command palette, it
// names the keys as this platform does.
TEST_F(EditingWindowTest, TheSaveShortcutIsNamedCtrlS) {
    ASSERT_NO_FATAL_FAILURE(openSpectrum());
    auto *menus = window()->findChild<commands::AppMenuHost *>();
    ASSERT_NE(menus, nullptr);
    ASSERT_NE(menus->menu(QStringLiteral("文件")), nullptr);
    QStringList entries;
    for (QAction *action : menus->menu(QStringLiteral("文件"))->actions())
        entries.append(action->text());
    EXPECT_TRUE(entries.contains(QStringLiteral("保存\tCtrl+S")))
        << entries.join('|').toStdString();

    app_test::clickAt(map());
    keyInto(window(), Qt::Key_K, Qt::ControlModifier);
    commands::CommandPaletteModal *palette = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (palette = topOverlay<commands::CommandPaletteModal>()); }));
    std::optional<QString> saveLabel;
    QStringList labels;
    for (const commands::PaletteAction &action : palette->shownActions()) {
        if (action.label == QStringLiteral("保存"))
            saveLabel = action.description;
        if (action.description)
            labels.append(*action.description);
    }
    EXPECT_EQ(saveLabel, std::optional<QString>(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(labels.filter(QStringLiteral("Cmd")), QStringList{})
        << labels.join('|').toStdString();
    keyInto(window(), Qt::Key_Escape);
}

}  // namespace
}  // namespace editing_window_test
