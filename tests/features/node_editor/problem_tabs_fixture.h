/*
 * Mounts the tabs of a node and gives tests short ways to press, read and answer them. A mount
 * builds content arguments and a new transaction, lets the test adjust the inputs, and adds the
 * view to the top page of the stack. The callbacks then append to lists that tests read. The
 * accessors go through `view` and `args`, so they need a mount first, and those for the stem also
 * need a selected problem whose editor is ready.
 */
#pragma once

// The problem tabs of one node on the home page of a real page stack against the fake server,
// with what their callbacks received.

#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/overlays.h"
#include "lib/ui/tabs.h"
#include "node_edit_page_fixture.h"
#include "shared/node_content/toolbar/toolbar_controls.h"

#include <QTextEdit>

namespace node_edit_page_test {

class ProblemTabsTest : public NodeEditPageFixture {
protected:
    // The tabs of `node` on the home page, with `adjust` applied to their inputs, once they show
    // the selected problem's editor.
    node_editor::ProblemEditorTabsView *
    mount(std::shared_ptr<protocol::ServerNode> node,
          std::function<void(node_editor::ProblemEditorTabsView::Inputs &)> adjust = {},
          std::optional<node_editing::ContentInitArgsPtr> givenArgs = std::nullopt) {
        // The node is passed by copy, as the wait below still reads it. A node without problems
        // never gets an editor, so for it the tabs alone are enough.
        mountView(node, std::move(adjust), std::move(givenArgs));
        EXPECT_TRUE(test_support::waitUntil([&] {
            return view->tabs() != nullptr &&
                   (node->problems.isEmpty() || (view->editor() && view->editor()->toolbar()));
        }));
        test_support::drainEvents();
        return view;
    }

    // The tabs of `node` on the home page, whatever they show yet.
    node_editor::ProblemEditorTabsView *
    mountView(std::shared_ptr<protocol::ServerNode> node,
              std::function<void(node_editor::ProblemEditorTabsView::Inputs &)> adjust = {},
              std::optional<node_editing::ContentInitArgsPtr> givenArgs = std::nullopt) {
        // A window opened earlier is reused, so a test that wants another size or brightness opens
        // its own before mounting.
        if (!window)
            showWindow(ui::Brightness::light, {640, 900});
        QWidget *page = stack->topPage();
        // The first mount gives the page its column and later ones add to it. The cast relies on
        // any layout found here being a QVBoxLayout.
        auto *column =
            page->layout() ? static_cast<QVBoxLayout *>(page->layout()) : new QVBoxLayout(page);
        args = givenArgs ? *givenArgs : argsFor(node);
        // New for each mount, so drafts and child links of an earlier one don't carry over.
        transaction = std::make_shared<node_editing::NodeEditTransaction>();
        node_editor::ProblemEditorTabsView::Inputs inputs{
            .args = args,
            .sessionId = QStringLiteral("session-1"),
            .transaction = transaction,
            .onPrimaryAnchor = [this](QWidget *key) { toolbarKeys.push_back(key); },
            .onSecondaryAnchor = [this](QWidget *key) { bodyKeys.push_back(key); },
            .onFlowDraft = {},
            .active = true,
            .pendingFocus = std::nullopt,
            .onPendingFocusConsumed = [this](int sequence) { consumed.push_back(sequence); },
        };
        // Runs once the defaults are set and before the inputs are moved into the view, so a test
        // can replace any of them.
        if (adjust)
            adjust(inputs);
        // The page owns the view. Tests that mount again delete the old one, which resets the
        // QPointer.
        view = new node_editor::ProblemEditorTabsView(std::move(inputs), page);
        column->addWidget(view);
        page->show();
        return view;
    }

    // The provider is keyed by `args`, so this and contentState() speak of the node mounted last.
    node_content::EditContent &content() {
        return root->notifier(node_content::editContentProvider(args));
    }
    const node_editing::ContentState &contentState() {
        return *root->read(node_content::editContentProvider(args)).value();
    }
    QStringList labels() const {
        QStringList shown;
        for (int index = 0; index < view->tabs()->count(); ++index)
            shown.push_back(view->tabs()->tabText(index));
        return shown;
    }
    QList<bool> marks() const {
        QList<bool> shown;
        for (int index = 0; index < view->tabs()->count(); ++index)
            shown.push_back(view->tabs()->isTabMarked(index));
        return shown;
    }
    rich_text::Controller *stem() const { return view->editor()->contentController(); }
    QTextEdit *stemEdit() const { return view->editor()->contentEditor()->textEdit(); }

    static void click(QWidget *button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        test_support::drainEvents();
    }

    // Opens the delete confirmation and answers it with `answer` ("取消", "删除" or none to
    // dismiss it).
    void answerDelete(const std::optional<QString> &answer) {
        // Waits for the dialog to open and again for it to close, so on return the choice has
        // taken effect.
        click(view->deleteButton());
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
        ui::Dialog *dialog = topDialog();
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("删除当前题目？"));
        bool body = false;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            body |= label->text() == QStringLiteral("删除后将无法在此处恢复。");
        EXPECT_TRUE(body);
        if (answer)
            action(dialog, *answer)->click();
        else
            dialog->done();
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() == nullptr; }));
        test_support::drainEvents();
    }

    node_editing::ContentInitArgsPtr args;
    std::shared_ptr<node_editing::NodeEditTransaction> transaction;
    QPointer<node_editor::ProblemEditorTabsView> view;
    QList<QWidget *> toolbarKeys;
    QList<QWidget *> bodyKeys;
    // Sequences of the pending focuses reported as handled, in order. A repeated number would mean
    // one was reported twice.
    QList<int> consumed;
};

}  // namespace node_edit_page_test
