// The title editor on the offscreen platform, driven by real key events: one line, the "/todo"
// trigger, the to-do shortcut, and the workspace's focus scope.

#include "features/node_editor/title_editor_section.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "services/workspace/active_scope.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "support/drain_events.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using node_editor::TitleEditorSection;
using tools::AppFocusScope;

// Counts every key that reaches it: what the title lets through goes up the parents.
class KeyCatcher : public QWidget {
public:
    // Rises by one for each key press that the focused child and the widgets between leave
    // unaccepted; zero means the title kept the key to itself.
    int keys = 0;

protected:
    // Qt offers an ignored key press to the parent widget next, so a press arrives here only when
    // no child accepted it. Accepting ends the journey.
    void keyPressEvent(QKeyEvent *event) override {
        ++keys;
        event->accept();
    }
};

// Call open() before the other helpers: section and other are null until then. Call it once per
// fixture, since section remembers only the latest editor and the destructor deletes just that
// one.
struct TitleFixture {
    TitleFixture() {
        // The container is attached before open() builds the section under this window; scope()
        // later reads the same container.
        state::Container::attach(&window, container);
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        layout = new QVBoxLayout(&window);
        window.resize(520, 240);
    }
    // The section has to go first. Members are destroyed in reverse order, so controller dies
    // before window, and a section left to its parent window would outlive the controller it was
    // given.
    ~TitleFixture() {
        delete section;
        container->dispose();
    }
    TitleEditorSection *open(const QString &text, bool active = true) {
        // The document ends in a line break, so text() returns it too: open("ab") reads back as
        // "ab\n".
        controller.setDocument(delta::Delta().insert(text + "\n"));
        section = new TitleEditorSection(&controller, node_editor::sectionTitlePlaceholder, active,
                                         &window, [this](QWidget *, rich_text::Controller *target) {
                                             // Stands in for the real dialog: it counts the
                                             // request and checks that it names the title's own
                                             // controller.
                                             ++todoDialogs;
                                             EXPECT_EQ(target, &controller);
                                         });
        layout->addWidget(section);
        // A second focusable widget, which gives tests somewhere to move the focus when it should
        // leave the title.
        layout->addWidget(other = new QTextEdit(&window));
        window.show();
        // Focus and key events depend on a window that is really up, so wait for it before any
        // test sends them.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        test_support::drainEvents();
        return section;
    }
    QWidget *editorWidget() const { return section->editor()->textEdit(); }
    void focusTitle() {
        // A widget gets keyboard focus only while its window is the active one, hence the
        // activation first.
        window.activateWindow();
        editorWidget()->setFocus(Qt::OtherFocusReason);
        test_support::drainEvents();
    }
    QString text() const { return controller.document().plainText(); }
    // Returns a snapshot by value; call it again after each focus change.
    tools::ActiveScopeState scope() { return container->read(tools::activeScopeProvider); }

    std::shared_ptr<state::Container> container = state::Container::root();
    KeyCatcher window;
    QVBoxLayout *layout = nullptr;
    rich_text::Controller controller;
    TitleEditorSection *section = nullptr;
    QTextEdit *other = nullptr;
    int todoDialogs = 0;
};

TEST(TitleEditorSection, EnterAndKeypadEnterTypeNothingAndReachNoParent) {
    TitleFixture f;
    f.open(QStringLiteral("ab"));
    f.focusTitle();
    // With the caret between "a" and "b", a line break that slipped through would show up as
    // "a\nb\n".
    f.controller.updateSelection(rich_text::TextSelection::collapsed(1));
    QTest::keyClick(f.editorWidget(), Qt::Key_Return);
    QTest::keyClick(f.editorWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    test_support::drainEvents();
    EXPECT_EQ(f.text(), QStringLiteral("ab\n"));
    EXPECT_EQ(f.window.keys, 0);
    // Typing still works, and Shift+Enter is not one of the swallowed keys' business.
    QTest::keyClicks(f.editorWidget(), QStringLiteral("x"));
    test_support::drainEvents();
    // The "x" lands between the letters, which also shows that the two Enter keys left the caret
    // at 1.
    EXPECT_EQ(f.text(), QStringLiteral("axb\n"));
}

TEST(TitleEditorSection, TypedTodoTriggerIsRemovedAndOpensTheDialog) {
    struct Row {
        const char *name;
        QString start;
        // Caret offset before typing; the offset expected afterwards is worked out from it.
        qsizetype caret;
        QString typed;
        QString after;
        int dialogs;
    };
    const Row rows[] = {
        {"at offset 5", QString(), 0, QStringLiteral("/todo"), QStringLiteral("\n"), 1},
        {"mid-text", QStringLiteral("函数定义"), 2, QStringLiteral("/todo"),
         QStringLiteral("函数定义\n"), 1},
        {"only the five before the caret", QStringLiteral("x/tod"), 5, QStringLiteral("o"),
         QStringLiteral("x\n"), 1},
        {"not yet complete", QString(), 0, QStringLiteral("/tod"), QStringLiteral("/tod\n"), 0},
        {"other text", QString(), 0, QStringLiteral("/todx"), QStringLiteral("/todx\n"), 0},
    };
    for (const Row &row : rows) {
        // A new fixture per row, so that text and dialog count start afresh.
        TitleFixture f;
        f.open(row.start);
        f.focusTitle();
        f.controller.updateSelection(rich_text::TextSelection::collapsed(row.caret));
        QTest::keyClicks(f.editorWidget(), row.typed);
        test_support::drainEvents();
        EXPECT_EQ(f.text(), row.after) << row.name;
        EXPECT_EQ(f.todoDialogs, row.dialogs) << row.name;
        if (row.dialogs) {
            EXPECT_EQ(f.controller.selection(),
                      rich_text::TextSelection::collapsed(row.caret + row.typed.size() - 5))
                << row.name;
        }
    }
}

TEST(TitleEditorSection, NoTriggerWithASelectionAndTheShortcutOpensTheDialog) {
    TitleFixture f;
    f.open(QStringLiteral("a/todo"));
    f.focusTitle();
    // A selection ending after "/todo": nothing happens.
    f.controller.replaceText(6, 0, QStringLiteral("b"), rich_text::TextSelection{1, 6});
    test_support::drainEvents();
    EXPECT_EQ(f.text(), QStringLiteral("a/todob\n"));
    EXPECT_EQ(f.todoDialogs, 0);

    QTest::keyClick(f.editorWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(f.editorWidget(), Qt::Key_T, Qt::MetaModifier | Qt::ShiftModifier);
    test_support::drainEvents();
    EXPECT_EQ(f.todoDialogs, 2);
    EXPECT_EQ(f.text(), QStringLiteral("a/todob\n"));
}

TEST(TitleEditorSection, FocusSetsTheTitleScopeAndLeavingReturnsNone) {
    TitleFixture f;
    f.open(QStringLiteral("ab"));
    // The window gives its first field the focus when shown: start elsewhere.
    f.other->setFocus(Qt::OtherFocusReason);
    test_support::drainEvents();
    EXPECT_EQ(f.scope().scope, AppFocusScope::none);
    f.focusTitle();
    EXPECT_EQ(f.scope().scope, AppFocusScope::titleEditor);
    EXPECT_EQ(f.scope().controller.data(), &f.controller);

    f.other->setFocus(Qt::OtherFocusReason);
    test_support::drainEvents();
    EXPECT_EQ(f.scope().scope, AppFocusScope::none);

    // Another editor took the scope meanwhile: leaving the title leaves it alone.
    f.focusTitle();
    rich_text::Controller content;
    // Sets the scope directly while the title still has the keyboard focus, so the focus loss
    // below meets a scope that now belongs to another controller.
    f.container->notifier(tools::activeScopeProvider)
        .setScope(AppFocusScope::contentEditor, &content);
    f.other->setFocus(Qt::OtherFocusReason);
    test_support::drainEvents();
    EXPECT_EQ(f.scope().scope, AppFocusScope::contentEditor);
    EXPECT_EQ(f.scope().controller.data(), &content);
}

TEST(TitleEditorSection, AnInactiveTitleNeverTakesTheScopeAndLosesFocusAfterTheFrame) {
    TitleFixture f;
    f.open(QStringLiteral("ab"), false);
    f.focusTitle();
    EXPECT_EQ(f.scope().scope, AppFocusScope::none);

    f.section->setActive(true);
    f.focusTitle();
    // An assertion that stops the test: without the scope held here, the check for none after
    // deactivation would pass without proving anything.
    ASSERT_EQ(f.scope().scope, AppFocusScope::titleEditor);
    f.section->setActive(false);
    // The scope is given up inside setActive() itself, before any event is processed, while the
    // keyboard focus goes only once events have run.
    EXPECT_EQ(f.scope().scope, AppFocusScope::none);
    EXPECT_TRUE(f.editorWidget()->hasFocus());  // until the frame is done
    test_support::drainEvents();
    EXPECT_FALSE(f.editorWidget()->hasFocus());
    EXPECT_EQ(f.scope().scope, AppFocusScope::none);
}

TEST(TitleEditorSection, TheFormulaButtonEditsTheFormulaAtTheCaretElseInsertsOne) {
    TitleFixture f;
    f.open(QStringLiteral("ab"));
    f.controller.updateSelection(rich_text::TextSelection::collapsed(1));
    formulas::insertMathToEditor(f.controller, QStringLiteral("x^2"), std::nullopt);
    // The formula takes a single position: "a", formula, "b" and the line break make 4. It sits at
    // offset 1, so caret 1 is right before it and caret 3, after "b", does not touch it.
    ASSERT_EQ(f.controller.length(), 4);

    struct Row {
        qsizetype caret;
        std::optional<QString> latex;  // the formula the dialog starts with, when editing
        QString title;
    };
    const Row rows[] = {
        {1, QStringLiteral("x^2"), QStringLiteral("编辑数学公式")},  // just before the formula
        {3, std::nullopt, QStringLiteral("插入数学公式")},
    };
    for (const Row &row : rows) {
        f.controller.updateSelection(rich_text::TextSelection::collapsed(row.caret));
        QTest::mouseClick(f.section->formulaButton(), Qt::LeftButton);
        test_support::drainEvents();
        // A guarded pointer, because the dialog may be destroyed while events run after dismiss();
        // it then turns null.
        QPointer<math_input::MathInputDialog> dialog =
            f.window.findChild<math_input::MathInputDialog *>();
        // Ends the test here rather than dereferencing null below.
        ASSERT_NE(dialog, nullptr) << row.caret;
        if (row.latex) {
            EXPECT_EQ(dialog->currentLatex(), *row.latex);
        }
        EXPECT_EQ(dialog->titleLabel()->text(), row.title) << row.caret;
        dialog->dismiss();
        test_support::drainEvents();
        // Does nothing if the dialog is already gone. Otherwise it removes the dialog now, so that
        // findChild() in the next row cannot pick up this old one.
        delete dialog.data();
    }
}

}  // namespace
