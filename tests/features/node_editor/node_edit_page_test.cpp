// The node editor page pushed as a route against the fake server: its headers and the back
// question, the save with its tag check, its failures and the guard against a second press,
// the edits recorded on the editing session, introductions that cannot be read, the pending
// problem focus, the session on the stack and the route's completion.

#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "features/node_editor/overlay/node_editor_overlay_host.h"
#include "features/node_editor/tag_input_field.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/async/completion.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/progress.h"
#include "node_edit_page_fixture.h"
#include "services/node_editing/node_tags.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"
#include "services/node_editing/synced_ids.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "support/fake_clock.h"
#include "widgets/shared/app_controls.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <stdexcept>

namespace node_edit_page_test {
namespace {

using node_editor::NodeEditPage;
using node_editor::NodeEditRequest;
using protocol::ServerNodeKind;

// The flow editor stands in as a page pushed over the node's: it gives no flow back when it is
// left without saving.
class NodeEditPageTest : public NodeEditPageFixture {
protected:
    void SetUp() override {
        // Added before the base SetUp, which builds the container from these overrides.
        extraOverrides.push_back(node_editing::showSolutionFlowEditPageProvider.overrideWithValue(
            node_editing::ShowSolutionFlowEditPage(
                [](QPointer<QWidget> context, node_editing::SolutionFlowEditPageArgs)
                    -> QCoro::Task<node_editing::SolutionFlowPtr> {
                    router::Router *pages = router::PageStack::routerOf(context);
                    // A context outside a page stack has no router. The result is then an empty
                    // flow, the same as leaving without saving.
                    if (!pages)
                        co_return node_editing::SolutionFlowPtr();
                    const auto left =
                        pages->pushPage(QStringLiteral("flowPage"), [] { return new QWidget(); });
                    // Resumes once the pushed page has left the stack, so the caller stays
                    // suspended for as long as the flow page is open.
                    co_await left->wait();
                    co_return node_editing::SolutionFlowPtr();
                })));
        NodeEditPageFixture::SetUp();
    }
};

// The table fixes the precedence: a section's heading wins even under a parent, then a parent
// makes it a child node, and what remains is a problem node. A new node has no kind of its own, so
// the parent alone decides for it.
TEST_F(NodeEditPageTest, HeadersByCase) {
    const auto section = nodeNamed(QStringLiteral("精讲"), ServerNodeKind::section);
    const auto problem = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem);
    NodeEditRequest underParent;
    underParent.parentNode = problem;
    struct Case {
        const char *name;
        std::shared_ptr<const protocol::ServerNode> node;
        std::optional<NodeEditRequest> request;
        QString title;
        QString question;
    };
    const QString sectionQuestion = QStringLiteral("返回将丢失精讲节点的修改，是否确定？");
    const Case cases[] = {
        {"section", section, std::nullopt, QStringLiteral("编辑精讲"), sectionQuestion},
        {"section under a parent", section, underParent, QStringLiteral("编辑精讲"),
         sectionQuestion},
        {"child node", problem, underParent, QStringLiteral("编辑子节点"),
         QStringLiteral("返回将丢失子节点的修改，是否确定？")},
        {"new child node", nullptr, underParent, QStringLiteral("编辑子节点"),
         QStringLiteral("返回将丢失子节点的修改，是否确定？")},
        {"problem node", problem, std::nullopt, QStringLiteral("编辑题型"),
         QStringLiteral("返回将丢失题型节点的修改，是否确定？")},
        {"new problem node", nullptr, std::nullopt, QStringLiteral("编辑题型"),
         QStringLiteral("返回将丢失题型节点的修改，是否确定？")},
    };
    for (const Case &row : cases) {
        const auto heading = node_editor::nodeEditPageHeading(*argsFor(row.node), row.request);
        EXPECT_EQ(heading.title, row.title) << row.name;
        EXPECT_EQ(heading.backConfirmation, row.question) << row.name;
    }
    EXPECT_TRUE(node_editor::shouldEnableNodeEditorOverlay(nullptr));

    // The routed page shows them: the section opened from a child list.
    open(argsFor(section), underParent);
    EXPECT_EQ(scaffold()->header()->title(), QStringLiteral("编辑精讲"));
    EXPECT_NE(page()->sectionBranch(), nullptr);
    // A page has one branch or the other, so a section's page has no problem branch at all.
    EXPECT_EQ(page()->problemBranch(), nullptr);
    // The request names a parent node but no transaction of the parent, and the page doesn't
    // invent one.
    EXPECT_EQ(page()->transaction()->parentTransaction(), nullptr);
}

// The silent reply holds the page in its loading state for as long as the test looks at it; the
// 500 drives it into the error view. In both states the page has no save button, no title section
// and no session.
TEST_F(NodeEditPageTest, ProgressWhileTheContentLoadsAndTheErrorViewWhenItFails) {
    struct Case {
        const char *name;
        test_support::FakeServer::Reply reply;
        bool failed;
    };
    const Case cases[] = {
        {"never answered", {.silent = true}, false},
        {"refused", {.status = 500, .body = "{\"message\":\"boom\"}"}, true},
    };
    showWindow();
    for (const Case &row : cases) {
        server.replyAlways("problem", "getOwnedProblemContents", row.reply);
        // The problem's content is not on hand: the page asks the server for it.
        auto problem = problemNamed(QString::fromUtf8(row.name));
        problem->content = nullptr;
        // Named after the row, so each row has its own node and content ids and the second page
        // has to make its own request.
        const auto node =
            nodeNamed(QString::fromUtf8(row.name), ServerNodeKind::problem, {problem});
        home = stack->topPage();
        openings.push_back([this, node]() -> QCoro::Task<> {
            co_await node_editor::openNodeEditor(argsFor(node), home, onSave);
        });
        running.push_back(openings.back()());
        // Waits for the page and not for its content, which arrives in neither case.
        ASSERT_TRUE(test_support::waitUntil([&] { return page() != nullptr; })) << row.name;
        if (row.failed) {
            ASSERT_TRUE(test_support::waitUntil([&] {
                return page()->findChild<app::OnErrorWidget *>() != nullptr;
            })) << row.name;
        } else {
            test_support::drainEvents();
        }
        // The spinner and the error view exclude each other: the spinner is there exactly when the
        // row did not fail.
        EXPECT_EQ(page()->findChild<ui::CircularProgress *>() != nullptr, !row.failed) << row.name;
        EXPECT_EQ(page()->saveButton(), nullptr) << row.name;
        EXPECT_EQ(page()->titleSection(), nullptr) << row.name;
        EXPECT_TRUE(sessionStack().isEmpty()) << row.name << ": no content, no session";
        router->pop();
        test_support::drainEvents();
    }
}

// Every node page, a section's, a problem's and a child's, asks before leaving only when leaving
// would lose a change: not after it was only opened, scrolled, or had its flow page opened and
// left unchanged; after a change to the title, the tags, the stem or the introduction it asks,
// "取消" keeps it and one "确定" leaves.
TEST_F(NodeEditPageTest, BackAsksOnlyAfterAChangeOnEveryNodePage) {
    // The ways a page can be used before leaving. The first three change nothing in the node, the
    // last three change its title, its tags or its body text.
    enum class Way { opened, scrolled, flowPageLeft, title, tag, body };
    enum class Kind { problem, section, child };
    struct Case {
        const char *name;
        Kind kind;
        Way way;
        bool asks;
    };
    const Case cases[] = {
        {"problem opened and left", Kind::problem, Way::opened, false},
        {"problem scrolled", Kind::problem, Way::scrolled, false},
        {"problem with its flow page opened and left", Kind::problem, Way::flowPageLeft, false},
        {"problem title typed", Kind::problem, Way::title, true},
        {"problem tag added", Kind::problem, Way::tag, true},
        {"problem stem typed", Kind::problem, Way::body, true},
        {"section opened and left", Kind::section, Way::opened, false},
        {"section scrolled", Kind::section, Way::scrolled, false},
        {"section introduction typed", Kind::section, Way::body, true},
        {"section tag added", Kind::section, Way::tag, true},
        {"child opened and left", Kind::child, Way::opened, false},
        {"child title typed", Kind::child, Way::title, true},
    };
    // Serves the problem rows and the child rows alike; the child rows differ by the parent in the
    // request.
    const auto problem = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                   {problemNamed(QStringLiteral("甲"))});
    auto section = nodeNamed(QStringLiteral("精讲"), ServerNodeKind::section);
    section->introBody = QStringLiteral(R"([{"insert":"引言\n"}])");
    NodeEditRequest underParent;
    underParent.parentNode = nodeNamed(QStringLiteral("父题型"), ServerNodeKind::problem);
    // A short window: the page scrolls.
    showWindow(ui::Brightness::light, QSize(560, 360));
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The section is converted by hand because the two arms of the conditional have different
        // pointer types.
        const std::shared_ptr<const protocol::ServerNode> node =
            row.kind == Kind::section ? std::shared_ptr<const protocol::ServerNode>(section)
                                      : problem;
        open(argsFor(node), row.kind == Kind::child ? std::optional(underParent) : std::nullopt);
        // The expected question comes from the same function the page's heading uses; its wording
        // is pinned in HeadersByCase.
        const QString question =
            node_editor::nodeEditPageHeading(
                *argsFor(node), row.kind == Kind::child ? std::optional(underParent) : std::nullopt)
                .backConfirmation;
        // Inserts one character at the start as a user's change and puts the caret behind it, at
        // 1. An ASSERT inside a lambda leaves the lambda alone, so a null controller is reported
        // and the row goes on.
        const auto typeInto = [](rich_text::Controller *controller) {
            ASSERT_NE(controller, nullptr);
            controller->replace(0, 0, delta::Delta().insert(QStringLiteral("新")),
                                rich_text::TextSelection::collapsed(1),
                                rich_text::ChangeOrigin::user);
        };
        switch (row.way) {
        case Way::opened:
            break;
        case Way::scrolled: {
            QScrollBar *bar = scaffold()->scrollArea()->verticalScrollBar();
            // Without this check a window tall enough for the whole page would make the row pass
            // without any scrolling.
            ASSERT_GT(bar->maximum(), 0) << "the page does not scroll";
            bar->setValue(bar->maximum());
            break;
        }
        case Way::flowPageLeft: {
            ui::Button *card = nullptr;
            for (ui::Button *button : page()->findChildren<ui::Button *>())
                if (button->text() == QStringLiteral("进入逻辑脉络编辑器"))
                    card = button;
            ASSERT_NE(card, nullptr);
            card->click();
            // Three pages: home, the node's page and the flow page over it.
            ASSERT_TRUE(test_support::waitUntil([&] { return router->stack().size() == 3; }));
            router->pop();  // left as its back arrow leaves it, nothing saved
            test_support::drainEvents();
            ASSERT_EQ(router->stack().size(), 2);
            break;
        }
        case Way::title:
            typeInto(page()->titleController());
            break;
        case Way::tag:
            // Typed with the full-width colon, which the field accepts;
            // TagChangesFromTheFieldAreStoredAndRecorded shows it stored with the plain one.
            ASSERT_TRUE(page()->tagInput()->addTag(QStringLiteral("方法：配方")));
            break;
        case Way::body: {
            // The section's body is the editor inside its branch. A problem's page is asked for
            // its stem through ProblemQuillEditor, since it may hold other editors too.
            auto *field =
                row.kind == Kind::section
                    ? page()->sectionBranch()->findChild<rich_text::Editor *>()
                    : page()->findChild<node_editor::ProblemQuillEditor *>()->contentEditor();
            ASSERT_NE(field, nullptr);
            typeInto(field->controller());
            break;
        }
        }
        test_support::drainEvents();
        // A change by itself must not close the page; from here on `completed` can only come from
        // the back button.
        ASSERT_FALSE(completed);

        scaffold()->backButton()->button()->click();
        test_support::drainEvents();
        if (!row.asks) {
            EXPECT_EQ(topDialog(), nullptr) << "nothing to lose, yet it asks";
            // The page leaves without a question, so waiting for `completed` is what proves the
            // click did something.
            ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
            EXPECT_EQ(router->stack().size(), 1);
            // The page is gone in this case, and the steps below need it and its dialog.
            continue;
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
        ui::Dialog *dialog = topDialog();
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认返回"));
        // The question may stand in any of the dialog's labels, so one exact match among them is
        // enough.
        bool asks = false;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            asks |= label->text() == question;
        EXPECT_TRUE(asks);
        action(dialog, QStringLiteral("取消"))->click();
        test_support::drainEvents();
        // After "取消" the editor is still over the home page and its task is still waiting.
        EXPECT_EQ(router->stack().size(), 2);
        EXPECT_FALSE(completed);

        // Asking a second time shows that "取消" kept the change: had it been dropped, back would
        // leave at once.
        scaffold()->backButton()->button()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
        action(topDialog(), QStringLiteral("确定"))->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return completed; })) << "one 确定 leaves";
        EXPECT_EQ(router->stack().size(), 1);
        EXPECT_EQ(topDialog(), nullptr);
    }
    // No way of leaving through the back button calls the save callback, with or without a change.
    EXPECT_TRUE(saves.isEmpty());
}

// A child's page leaves at once while nothing was changed, an existing child's and a new one's;
// once its title is typed in, back asks and "取消" keeps the page.
TEST_F(NodeEditPageTest, BackOnAChildsPageAsksOnlyAfterAChange) {
    NodeEditRequest underParent;
    underParent.parentNode = nodeNamed(QStringLiteral("父题型"), ServerNodeKind::problem);
    const auto child = nodeNamed(QStringLiteral("子题型"), ServerNodeKind::problem,
                                 {problemNamed(QStringLiteral("甲"))});
    // The null entry is a new child, for which the parent in the request is all the page has to go
    // on.
    for (const auto &node : {std::shared_ptr<const protocol::ServerNode>(child),
                             std::shared_ptr<const protocol::ServerNode>()}) {
        SCOPED_TRACE(node ? "an existing child" : "a new child");
        open(argsFor(node), underParent);
        EXPECT_EQ(scaffold()->header()->title(), QStringLiteral("编辑子节点"));
        scaffold()->backButton()->button()->click();
        // No dialog may come up here; if one did, the task would stay suspended and the wait would
        // run out.
        ASSERT_TRUE(test_support::waitUntil([&] { return completed; })) << "unchanged, yet it asks";
        EXPECT_EQ(topDialog(), nullptr);
        test_support::drainEvents();
    }

    open(argsFor(child), underParent);
    rich_text::Controller *title = page()->titleController();
    ASSERT_NE(title, nullptr);
    // The same kind of change as typing: one character in front, attributed to the user.
    title->replace(0, 0, delta::Delta().insert(QStringLiteral("新")),
                   rich_text::TextSelection::collapsed(1), rich_text::ChangeOrigin::user);
    test_support::drainEvents();
    scaffold()->backButton()->button()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
    EXPECT_EQ(topDialog()->titleLabel()->text(), QStringLiteral("确认返回"));
    action(topDialog(), QStringLiteral("取消"))->click();
    test_support::drainEvents();
    EXPECT_FALSE(completed);
    // The test ends with the page still open and changed. TearDown sends the router home, which
    // closes it without a question.
    EXPECT_EQ(router->stack().size(), 2);
    EXPECT_TRUE(saves.isEmpty());
}

// The tags go in through the notifier, so the check under test is the one made on saving and not
// the field's own.
TEST_F(NodeEditPageTest, TagsAreCheckedOnlyWhenChangedAndSavedNormalised) {
    struct Case {
        const char *name;
        std::shared_ptr<protocol::ServerNode> node;  // none: a new node
        QStringList typed;
        // Empty: refused with the toast.
        std::optional<QStringList> saved;
    };
    auto tagged = nodeNamed(QStringLiteral("已标注"), ServerNodeKind::problem,
                            {problemNamed(QStringLiteral("乙"))});
    // Stored before the check existed: the author did not change them, so they pass as built.
    tagged->tags = QStringList{QStringLiteral("题型 : 最值"), QStringLiteral("旧标签")};
    const QString badTag = QStringLiteral("没有冒号");
    // The last row traced: " 模块：函数 " is trimmed and its full-width colon made plain, giving 模块:函数;
    // the second entry is then a duplicate and goes; the blank one goes; "难度 : 高" loses the spaces
    // round its colon. Four typed tags are saved as two. The row before it holds the stored tags
    // in another order, which counts as unchanged, so the stored order and spacing come back.
    const Case cases[] = {
        {"a tag without colon on a new node", nullptr, {badTag}, std::nullopt},
        {"the same set reordered",
         tagged,
         {QStringLiteral("旧标签"), QStringLiteral("题型 : 最值")},
         QStringList{QStringLiteral("题型 : 最值"), QStringLiteral("旧标签")}},
        {"changed and valid",
         nodeNamed(QStringLiteral("无标签"), ServerNodeKind::problem,
                   {problemNamed(QStringLiteral("丙"))}),
         {QStringLiteral(" 模块：函数 "), QStringLiteral("模块:函数"), QStringLiteral(" "),
          QStringLiteral("难度 : 高")},
         QStringList{QStringLiteral("模块:函数"), QStringLiteral("难度:高")}},
    };
    showWindow();
    for (const Case &row : cases) {
        saves.clear();
        // Kept in a variable because the provider below is looked up by the very arguments the
        // page was opened with.
        const auto args = argsFor(row.node);
        open(args);
        root->notifier(node_content::editContentProvider(args)).updateNodeTags(row.typed);
        test_support::drainEvents();
        app_test::clearToasts(area);
        page()->saveButton()->click();
        test_support::drainEvents();
        if (!row.saved) {
            // The expected text is taken from the validator itself, so this test checks that its
            // first message is passed on and doesn't pin the wording.
            const auto checked = node_editing::validateNodeTags({badTag});
            ASSERT_FALSE(checked.errors.isEmpty());
            EXPECT_EQ(toasts(), QStringList{QStringLiteral("标签格式错误 | ") +
                                            checked.errors.first().message})
                << row.name;
            EXPECT_TRUE(saves.isEmpty()) << row.name;
            EXPECT_EQ(router->stack().size(), 2) << row.name << ": the page stays";
            // The refused save must not leave the button disabled, or the author could not try
            // again after correcting the tag.
            EXPECT_TRUE(page()->saveButton()->isEnabled()) << row.name;
            // The refused page is still on the stack and has to go before the next row opens its
            // own.
            router->pop();
            test_support::drainEvents();
            continue;
        }
        ASSERT_EQ(saves.size(), 1) << row.name;
        // Both sides are optional lists, so a node saved without any tag list would not match
        // either.
        EXPECT_EQ(saves.first().node->tags, row.saved) << row.name;
        EXPECT_TRUE(toasts().isEmpty()) << row.name;
        // The save callback returns at once here, so the page closes by itself without a press on
        // back.
        ASSERT_TRUE(test_support::waitUntil([&] { return completed; })) << row.name;
        EXPECT_EQ(router->stack().size(), 1) << row.name << ": popped after the save";
    }
}

TEST_F(NodeEditPageTest, TagChangesFromTheFieldAreStoredAndRecorded) {
    const auto node = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                {problemNamed(QStringLiteral("甲"))});
    const auto args = argsFor(node);
    open(args);
    // Goes through the field, unlike the tests that set tags through the notifier, and so covers
    // the whole way from the field to the content and to the editing session.
    ASSERT_TRUE(page()->tagInput()->addTag(QStringLiteral("方法：配方")));
    test_support::drainEvents();
    const auto &content = root->read(node_content::editContentProvider(args));
    EXPECT_EQ(content.value()->node->tags, QStringList{QStringLiteral("方法:配方")});
    // One change is noted in three places: the node's id among the edited ones, the map's dirty
    // flag, and the page's own note that it has marked the map.
    EXPECT_TRUE(mindmapNotifier().userEditedNodeIds.contains(node->id));
    EXPECT_TRUE(mindmap().editorDirty());
    EXPECT_TRUE(page()->dirtyMarked());
}

// Two things happen on a change, and they differ in how often: the node's id is recorded at each
// keystroke, while the session is marked dirty once by the page. The test clears both between two
// keystrokes to tell them apart.
TEST_F(NodeEditPageTest, EveryTitleKeystrokeIsRecordedTheSessionMarkedDirtyOnceFocusKept) {
    const auto node = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                {problemNamed(QStringLiteral("甲"))});
    open(argsFor(node));
    QTextEdit *title = page()->titleSection()->editor()->textEdit();
    title->setFocus();
    ASSERT_TRUE(test_support::waitUntil([&] { return title->hasFocus(); }));
    // Opening and focusing the title must not count as a change, or the checks after the first key
    // would prove nothing.
    EXPECT_FALSE(mindmap().editorDirty());

    QTest::keyClick(title, Qt::Key_A);
    test_support::drainEvents();
    EXPECT_TRUE(mindmapNotifier().userEditedNodeIds.contains(node->id));
    EXPECT_TRUE(mindmap().editorDirty());
    // The session is saved meanwhile: a second mark would show as dirty again.
    mindmapNotifier().markLocalSaved();
    // Emptied so that finding the id again can only be due to the second key.
    mindmapNotifier().userEditedNodeIds.clear();
    ASSERT_FALSE(mindmap().editorDirty());

    QTest::keyClick(title, Qt::Key_B);
    test_support::drainEvents();
    EXPECT_TRUE(mindmapNotifier().userEditedNodeIds.contains(node->id)) << "recorded again";
    EXPECT_FALSE(mindmap().editorDirty()) << "marked once per page";
    // Recording a change must not rebuild the title field, which would take the caret from the
    // author in the middle of a word.
    EXPECT_TRUE(title->hasFocus());
    const QString typed = page()->titleController()->document().plainText();
    // Compares the length, not the text: two letters, two characters of the old title and the
    // closing newline make five. Where the caret put the letters is left open.
    EXPECT_EQ(typed.size(), QStringLiteral("ab题型\n").size());
    // The document ends with a newline and the plain title does not, hence the last character is
    // cut off.
    EXPECT_EQ(rich_text::titleDeltaToPlainText(page()->titleDeltaJson()->value()), typed.chopped(1))
        << "the session's title follows the keystrokes";
}

TEST_F(NodeEditPageTest, AThrowingCallbackToastsSaveFailedAndThePageStays) {
    const auto node = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                {problemNamed(QStringLiteral("甲"))});
    // The co_return is not reached, but it makes the lambda a coroutine. The exception is then
    // kept in the task and comes out where the callback awaits it, as a failing asynchronous save
    // would.
    saveBehaviour = [](SaveCall) -> QCoro::Task<> {
        throw std::runtime_error("磁盘已满");
        co_return;
    };
    open(argsFor(node));
    // Has to exist before the click, since it can report just what is logged during its lifetime.
    app_test::LogCapture log;
    page()->saveButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return !toasts().isEmpty(); }));
    test_support::drainEvents();
    // The events are drained first, so that a second toast for the same failure would be seen.
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_TRUE(toasts().first().startsWith(QStringLiteral("保存失败 | ")));
    EXPECT_TRUE(toasts().first().contains(QStringLiteral("磁盘已满")));
    bool logged = false;
    // The exception's text must reach the log as well as the toast, on a line that names the page.
    for (const QString &line : log.lines())
        logged |= line.startsWith(QStringLiteral("NodeEditPage save failed: ")) &&
                  line.contains(QStringLiteral("磁盘已满"));
    EXPECT_TRUE(logged) << log.lines().join('\n').toStdString();
    // The callback records the call before it throws.
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(router->stack().size(), 2);
    EXPECT_FALSE(completed);
    // The button is enabled again, so the author can repeat the save with the edits still on the
    // page.
    EXPECT_TRUE(page()->saveButton()->isEnabled());
}

// Holds the first save open at a gate and tries both ways in again: the button, and save() called
// directly.
TEST_F(NodeEditPageTest, ASecondPressWhileSavingIsIgnored) {
    const auto node = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                {problemNamed(QStringLiteral("甲"))});
    auto gate = std::make_shared<async::Completion>();
    // The gate is captured by value in a lambda that the fixture's member holds, so both outlive
    // the suspended coroutine.
    saveBehaviour = [gate](SaveCall) -> QCoro::Task<> { co_await gate->wait(); };
    open(argsFor(node));
    page()->saveButton()->click();
    test_support::drainEvents();
    // These two are different guards. The disabled button stops a click, and the saving state has
    // to stop a call that doesn't come through the button.
    EXPECT_FALSE(page()->saveButton()->isEnabled());
    EXPECT_TRUE(page()->isSaving());
    page()->saveButton()->click();
    // The task is held in a variable to the end of the test, so the second call can run as far as
    // it likes while the first one waits.
    auto again = page()->save();
    test_support::drainEvents();
    EXPECT_EQ(saves.size(), 1) << "a new node would be added twice under one id";
    // Opening the gate lets the first save finish; the count afterwards shows that the ignored
    // presses were not merely postponed.
    gate->complete();
    ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(router->stack().size(), 1);
}

// An introduction that can't be read is shown as empty, so saving what is shown would wipe the
// stored text. The page therefore hands the stored string back unless the author has written in
// the introduction.
TEST_F(NodeEditPageTest, UnreadableIntroductionsOpenEmptyAndATitleSaveKeepsThem) {
    struct Case {
        const char *name;
        QString stored;
        QString opened;
        // True where the stored text is unreadable, and for the same rows it must come back
        // unchanged from the save.
        bool kept;
    };
    // The first row is valid JSON and still counts as unreadable, as it has no operation in it.
    // The last row differs from it by a single insert and is read normally.
    const Case cases[] = {
        {"an empty ops object", QStringLiteral("{\"ops\":[]}"), QStringLiteral("\n"), true},
        {"text that is not JSON", QStringLiteral("not json"), QStringLiteral("\n"), true},
        {"a number", QStringLiteral("42"), QStringLiteral("\n"), true},
        {"a document", QStringLiteral("{\"ops\":[{\"insert\":\"正文\\n\"}]}"),
         QStringLiteral("正文\n"), false},
    };
    showWindow();
    for (const Case &row : cases) {
        saves.clear();
        auto node = nodeNamed(QString::fromUtf8(row.name), ServerNodeKind::section);
        node->introBody = row.stored;
        open(argsFor(node));
        EXPECT_EQ(page()->sectionController()->document().plainText(), row.opened) << row.name;
        const auto decoded = node_editor::decodeSectionIntroBody(row.stored);
        EXPECT_EQ(decoded.unreadable, row.kept) << row.name;
        // The two functions must agree, because one decides whether the stored text is kept and
        // the other what the author sees.
        EXPECT_EQ(node_editor::createSectionIntroBodyController(row.stored)->document(),
                  decoded.document)
            << row.name;

        // Changes the title alone, so the introduction is saved without having been touched.
        page()->titleController()->replaceText(0, 0, QStringLiteral("新"), std::nullopt);
        page()->saveButton()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return completed; })) << row.name;
        ASSERT_EQ(saves.size(), 1) << row.name;
        if (row.kept) {
            EXPECT_EQ(saves.first().node->introBody, row.stored) << row.name;
        } else {
            // A readable document is written anew as the bare list of operations; the "ops" object
            // round it is gone although the text is the same.
            EXPECT_EQ(saves.first().node->introBody, QStringLiteral("[{\"insert\":\"正文\\n\"}]"))
                << row.name;
        }
        // The section started with a plain title and is saved with delta JSON, since the edited
        // title is a document of its own.
        EXPECT_TRUE(saves.first().node->title.startsWith(QStringLiteral("[{\"insert\":\"新")))
            << row.name;
    }

    // Once the author writes in it, the written document is saved.
    saves.clear();
    auto node = nodeNamed(QStringLiteral("改写"), ServerNodeKind::section);
    node->introBody = QStringLiteral("not json");
    open(argsFor(node));
    // Now the introduction itself is written in. The new text replaces "not json", because keeping
    // the old string would lose what the author typed.
    page()->sectionController()->replaceText(0, 0, QStringLiteral("新正文"), std::nullopt);
    page()->saveButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.first().node->introBody, QStringLiteral("[{\"insert\":\"新正文\\n\"}]"));
    // Absent and empty bodies are no failure.
    for (const std::optional<QString> &body : {std::optional<QString>(), std::optional(QString())})
        EXPECT_FALSE(node_editor::decodeSectionIntroBody(body).unreadable);
}

// The page is built directly, without a route, because the test has to switch it between inactive
// and active and hand it new requests while it is open.
TEST_F(NodeEditPageTest, APendingProblemIndexIsClampedAndSelected) {
    showWindow();
    const auto node =
        nodeNamed(QStringLiteral("两题"), ServerNodeKind::problem,
                  {problemNamed(QStringLiteral("甲")), problemNamed(QStringLiteral("乙"))});
    const auto args = argsFor(node);
    auto scroll = std::make_unique<QScrollArea>();
    NodeEditPage::Options options;
    options.args = args;
    options.onSave = onSave;
    options.scrollView = scroll.get();
    // With no routed window round it, the page gets the container through its options.
    options.container = root;
    options.active = false;
    // Request number 1 asks for problem index 5, while the node has two problems, so the index has
    // to come down to 1.
    options.pendingFocus = node_editor::PendingNodeProblemAndFlowFocus{1, 5, std::nullopt};
    auto *editor = new NodeEditPage(options);
    // The scroll area takes ownership of the page, and deleting it at the end deletes the page
    // too.
    scroll->setWidget(editor);
    scroll->setWidgetResizable(true);
    // A function and not a stored value: each call reads the provider again, so the checks below
    // see the state after the latest change.
    const auto &content = [&]() -> const state::AsyncValue<node_editing::ContentState> & {
        return root->read(node_content::editContentProvider(args));
    };
    ASSERT_TRUE(test_support::waitUntil([&] { return content().hasValue(); }));
    test_support::drainEvents();
    EXPECT_EQ(content().value()->problemIndex, 0) << "inactive: the focus waits";
    ASSERT_NE(editor->problemBranch(), nullptr);
    // While inactive the page doesn't pass the request on to the problem branch either, so it
    // can't be used up unseen.
    EXPECT_FALSE(editor->problemBranch()->inputs().pendingFocus);

    editor->setActive(true);
    test_support::drainEvents();
    // Index 5 clamped to the last of two problems is 1. The request itself was kept through the
    // inactive time and takes effect on activation.
    EXPECT_EQ(content().value()->problemIndex, 1);
    ASSERT_TRUE(editor->problemBranch()->inputs().pendingFocus);
    EXPECT_EQ(editor->problemBranch()->inputs().pendingFocus->sequence, 1);

    // A new request, within range.
    editor->setPendingFocus(node_editor::PendingNodeProblemAndFlowFocus{2, 0, std::nullopt});
    test_support::drainEvents();
    EXPECT_EQ(content().value()->problemIndex, 0);
    // A request without a problem index leaves the tab alone.
    root->notifier(node_content::editContentProvider(args)).updateIndex(1);
    // The tab was first put on index 1. Had the missing index been read as 0, the tab would jump
    // back and the next check would show it.
    editor->setPendingFocus(
        node_editor::PendingNodeProblemAndFlowFocus{3, std::nullopt, std::nullopt});
    test_support::drainEvents();
    EXPECT_EQ(content().value()->problemIndex, 1);
    // The page goes before TearDown disposes of the container it was given.
    scroll.reset();
    test_support::drainEvents();
}

// Follows one session from opening through an edit and an added problem to leaving, and checks
// that it reflects the page at each stage.
TEST_F(NodeEditPageTest, TheSessionStandsOnTheStackWhileThePageIsOpen) {
    const auto node = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                {problemNamed(QStringLiteral("甲"))});
    const auto args = argsFor(node);
    open(args);
    ASSERT_EQ(sessionStack().size(), 1);
    const auto session = sessionStack().first();
    EXPECT_EQ(session->nodeId(), node->id);
    // The page and its session share one transaction object, so child nodes added through either
    // are seen by both.
    EXPECT_EQ(session->transaction, page()->transaction());
    page()->titleController()->replaceText(0, 0, QStringLiteral("新"), std::nullopt);
    // The session is read right after the edit, with no events drained between: it looks at the
    // page's live title and holds no copy that would lag behind.
    EXPECT_EQ(session->currentTitleText(), QStringLiteral("新题型"));
    EXPECT_EQ(session->titleDeltaListenable->value(),
              QStringLiteral("[{\"insert\":\"新题型\\n\"}]"));
    // A snapshot carries the title as delta JSON, the same string the listenable gives.
    EXPECT_EQ(session->currentNodeSnapshot()->title, session->titleDeltaListenable->value());

    // A new problem renews the registration; one session of the node stays.
    root->notifier(node_content::editContentProvider(args)).addProblem();
    test_support::drainEvents();
    ASSERT_EQ(sessionStack().size(), 1);
    // The renewed registration is a new object, so whoever kept the old pointer has to fetch the
    // session again from the stack.
    EXPECT_NE(sessionStack().first(), session);
    EXPECT_EQ(sessionStack().first()->currentNodeSnapshot()->problems.size(), 2);

    // Leaving discards the session and the edits.
    scaffold()->backButton()->button()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
    action(topDialog(), QStringLiteral("确定"))->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
    test_support::drainEvents();
    EXPECT_TRUE(sessionStack().isEmpty());
    EXPECT_TRUE(saves.isEmpty());
    // Reading the provider after the page has gone starts from the given arguments again, so the
    // wait is for freshly built content.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return root->read(node_content::editContentProvider(args)).hasData(); }));
    EXPECT_EQ(root->read(node_content::editContentProvider(args)).value()->problems.size(), 1)
        << "the added problem went with the page";
}

// The map holds the node "在图上"; whatever watches the editors' drafts (the map's chips and
// save controls) watches here too.
class NodeEditSessionOnTheMapTest : public NodeEditPageFixture {
protected:
    void SetUp() override {
        spectrumSetup = [this](protocol::EditSpectrum &edit) {
            // The node put on the map is the fixture's own object, so a test can open the editor
            // on exactly what the map holds.
            edit.spectrum->nodes = {onTheMap};
            edit.spectrum->rootNodeOrder = {onTheMap->id};
        };
        NodeEditPageFixture::SetUp();
        // Comes after the base SetUp, which creates the container.
        draftsWatch = root->listen(authoring::pendingDraftNodeIdsProvider, [](auto *, auto &) {});
    }
    void TearDown() override {
        // Dropped before the base TearDown disposes of the container.
        draftsWatch = {};
        NodeEditPageFixture::TearDown();
    }

    std::shared_ptr<protocol::ServerNode> onTheMap = nodeNamed(
        QStringLiteral("在图上"), ServerNodeKind::problem, {problemNamed(QStringLiteral("图"))});
    state::Subscription draftsWatch;
};

// A new node is not on the map until its editor confirms it: its session says so and stays on
// the stack while the map looks for drafts, so the flow editor finds it and its children. The
// session of a node of the map stays too, and is not taken for new.
TEST_F(NodeEditSessionOnTheMapTest, ANewNodesSessionStaysOnTheStackMarkedNewToTheMap) {
    const struct Row {
        const char *name;
        std::shared_ptr<const protocol::ServerNode> node;
        // What the session must say of itself; it follows from whether the node was on the map
        // when its editor opened.
        bool newToMap;
    } rows[] = {
        {"a new node", nullptr, true},
        {"a node of the map", onTheMap, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        open(argsFor(row.node));
        test_support::drainEvents();
        ASSERT_EQ(sessionStack().size(), 1);
        EXPECT_EQ(sessionStack().first()->newToMap, row.newToMap);
        // A change the map hears of makes it look for drafts again.
        page()->titleController()->replaceText(0, 0, QStringLiteral("新"), std::nullopt);
        // Makes the stack announce its top session again, so that the watched search for drafts
        // runs with the new node's session on it.
        root->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
        test_support::drainEvents();
        ASSERT_EQ(sessionStack().size(), 1) << "the session stays while its page is open";

        // The title was changed in both rows, so back asks and the question has to be confirmed.
        scaffold()->backButton()->button()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
        action(topDialog(), QStringLiteral("确定"))->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
        test_support::drainEvents();
        EXPECT_TRUE(sessionStack().isEmpty());
    }
}

// "确定" saves the node and closes its page: the session leaves the stack with the page, not
// once the page is deleted later. Whatever reads the editors' drafts when the map changes (the
// map's save state) finds no session of an editor that has closed, which would count as one
// holding a draft.
TEST_F(NodeEditSessionOnTheMapTest, ConfirmingTakesTheSessionOffTheStackWithThePage) {
    const struct Row {
        const char *name;
        std::shared_ptr<const protocol::ServerNode> node;
    } rows[] = {
        {"a new node", nullptr},
        {"a node of the map", onTheMap},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        saves.clear();
        open(argsFor(row.node));
        test_support::drainEvents();
        ASSERT_EQ(sessionStack().size(), 1);
        page()->titleController()->replaceText(0, 0, QStringLiteral("新"), std::nullopt);
        scaffold()->page()->saveButton()->click();
        // Empty until the first poll that finds the page completed; it then keeps the number of
        // sessions at that moment. Looking after the drain below would be too late, as a session
        // removed with the deleted page would be gone by then too.
        std::optional<qsizetype> sessionsWhenClosed;
        ASSERT_TRUE(test_support::waitUntil([&] {
            if (completed && !sessionsWhenClosed)
                sessionsWhenClosed = sessionStack().size();
            return completed;
        }));
        EXPECT_EQ(saves.size(), 1);
        // An empty optional is not equal to 0, so this fails as well if the number was not taken.
        EXPECT_EQ(sessionsWhenClosed, 0);
        test_support::drainEvents();
        EXPECT_TRUE(sessionStack().isEmpty());
    }
}

// The flags that the map's "保存" and "同步", its state line and its seat-fee estimate read.
struct SaveFlags {
    // The order matters: the values below are written as bare lists of four in this order.
    bool synced, localSaved, editorDirty, remoteSynced;
    friend bool operator==(const SaveFlags &, const SaveFlags &) = default;
};

// GoogleTest finds this by its name and the argument's namespace and prints the flags by name when
// a comparison fails.
void PrintTo(const SaveFlags &flags, std::ostream *out) {
    *out << "synced " << flags.synced << " localSaved " << flags.localSaved << " editorDirty "
         << flags.editorDirty << " remoteSynced " << flags.remoteSynced;
}

// Copies the flags out, so a set taken before an edit can be compared after the state has moved
// on.
SaveFlags saveFlagsOf(const authoring::EditMindmapState &state) {
    return {state.synced(), state.localSaved(), state.editorDirty(), state.remoteSynced()};
}

// A change typed on the node's page marks the map unsaved. Leaving the page without committing
// it (back and "确定" on the question, or a route that replaces the page) gives the map the flags
// it had before the page opened, a synced map's and those of a draft saved but not synced;
// "确定" on the page commits the node, and the map stays unsaved.
TEST_F(NodeEditSessionOnTheMapTest, LeavingWithoutCommittingGivesTheMapItsFlagsBack) {
    enum class Field { title, statement };
    enum class Leave { discarded, routeReplaced, committed };
    // How the four sets differ: the unsynced draft lacks `remoteSynced` alone. Typing clears
    // `localSaved` and `remoteSynced`, sets `editorDirty` and leaves `synced` as it was.
    // Committing clears `synced` too, since the map then holds a node the server has not got.
    const SaveFlags synced{true, true, false, true};
    const SaveFlags savedNotSynced{true, true, false, false};
    const SaveFlags marked{true, false, true, false};
    const SaveFlags committed{false, false, true, false};
    const struct Row {
        const char *name;
        bool serverHoldsTheMap;
        Field field;
        Leave leave;
        // Discarding gives back the flags of the row's own start, so the unsynced draft must not
        // come back as synced.
        SaveFlags after;
    } rows[] = {
        {"title typed, discarded", true, Field::title, Leave::discarded, synced},
        {"statement typed, discarded", true, Field::statement, Leave::discarded, synced},
        {"title typed on an unsynced draft, discarded", false, Field::title, Leave::discarded,
         savedNotSynced},
        {"statement typed, the route replaced", true, Field::statement, Leave::routeReplaced,
         synced},
        {"title typed, committed", true, Field::title, Leave::committed, committed},
    };
    // Does what committing needs: writes the saved node and its child links into the map. Without
    // it the committed row would leave the map's nodes untouched.
    saveBehaviour = [this](SaveCall call) -> QCoro::Task<> {
        mindmapNotifier().applyTransaction(call.node, call.transaction->childLinks(), {});
        co_return;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The map as loaded, from the server or from a draft the server lacks.
        mindmapNotifier().resetHistory({mindmap().historyPtr()}, mindmap().spectrum(),
                                       row.serverHoldsTheMap, {}, 0, false);
        const SaveFlags before = saveFlagsOf(mindmap());
        // Confirms the starting point. If the reset didn't give these flags, getting them back at
        // the end would mean nothing.
        ASSERT_EQ(before, row.serverHoldsTheMap ? synced : savedNotSynced);

        open(argsFor(onTheMap));
        rich_text::Controller *typedInto =
            row.field == Field::title
                ? page()->titleController()
                : page()->findChild<node_editor::ProblemQuillEditor *>()->contentController();
        ASSERT_NE(typedInto, nullptr);
        typedInto->replace(0, 0, delta::Delta().insert(QStringLiteral("新")),
                           rich_text::TextSelection::collapsed(1), rich_text::ChangeOrigin::user);
        test_support::drainEvents();
        // The same set for both starting points: while a change is open, the flags alone don't
        // tell which kind of map it was, so the earlier ones have to be remembered.
        ASSERT_EQ(saveFlagsOf(mindmap()), marked);

        switch (row.leave) {
        case Leave::discarded:
            scaffold()->backButton()->button()->click();
            ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
            action(topDialog(), QStringLiteral("确定"))->click();
            break;
        case Leave::routeReplaced:
            // Leaves without the back button, so no question comes and nothing is confirmed. The
            // flags must come back here as well.
            router->go(QStringLiteral("/"));
            break;
        case Leave::committed:
            page()->saveButton()->click();
            break;
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
        test_support::drainEvents();
        // Checked after the drain, so that work done when the page is deleted is included.
        EXPECT_EQ(saveFlagsOf(mindmap()), row.after);
    }
}

// Two node pages open, one over the other, both changed: leaving the upper one without
// committing leaves the map unsaved for the change of the one below; once that one is left
// too, the map has its flags back.
TEST_F(NodeEditSessionOnTheMapTest, AnotherOpenPagesChangeKeepsTheMapUnsaved) {
    const SaveFlags synced{true, true, false, true};
    const SaveFlags marked{true, false, true, false};
    // Works on whichever editor is on top when it is called, since page() looks that up afresh.
    const auto typeIntoTitle = [this] {
        page()->titleController()->replace(0, 0, delta::Delta().insert(QStringLiteral("新")),
                                           rich_text::TextSelection::collapsed(1),
                                           rich_text::ChangeOrigin::user);
        test_support::drainEvents();
    };
    const auto leaveDiscarding = [this] {
        // Both open pages share this flag. Leaving the upper one sets it, so it has to be cleared
        // or the second wait would end before the lower page has left.
        completed = false;
        scaffold()->backButton()->button()->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
        action(topDialog(), QStringLiteral("确定"))->click();
        ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
        test_support::drainEvents();
    };
    open(argsFor(onTheMap));
    node_editor::NodeEditPageScaffold *lower = scaffold();
    typeIntoTitle();
    // Pushed over the lower editor, because open() starts from the page on top. It is a new node,
    // so the two pages hold changes of different nodes.
    open(argsFor(nullptr));
    ASSERT_NE(scaffold(), lower);
    typeIntoTitle();
    ASSERT_EQ(saveFlagsOf(mindmap()), marked);

    // An ASSERT inside the lambda ends just the lambda; the macro carries the failure over and
    // ends the test.
    ASSERT_NO_FATAL_FAILURE(leaveDiscarding());
    ASSERT_EQ(scaffold(), lower);
    // The upper page must not put back the flags from before any edit while the lower page's
    // change is open.
    EXPECT_EQ(saveFlagsOf(mindmap()), marked) << "the page below still holds its change";

    ASSERT_NO_FATAL_FAILURE(leaveDiscarding());
    // The last page with a change restores the flags from before the first one, not the marked
    // flags that stood when the upper page opened.
    EXPECT_EQ(saveFlagsOf(mindmap()), synced);
    EXPECT_TRUE(saves.isEmpty());
}

// The bridge is the test's own and reaches the page through a child container, so that what the
// page reports can be read directly.
TEST_F(NodeEditPageTest, TheOverlaySessionFollowsThePage) {
    test_support::FakeClock clock;
    node_editor::NodeEditorOverlayBridge bridge(clock);
    auto scope = root->child({node_editor::nodeEditorOverlayBridgeProvider.overrideWithValue(
        QPointer<node_editor::NodeEditorOverlayBridge>(&bridge))});
    const auto node = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                {problemNamed(QStringLiteral("甲"))});
    auto scroll = std::make_unique<QScrollArea>();
    // No container is set in the options this time. The page finds the scope through the scroll
    // area, which is why it gets that as its parent on construction.
    state::Container::attach(scroll.get(), scope);
    NodeEditPage::Options options;
    options.args = argsFor(node);
    options.onSave = onSave;
    options.embedded = true;
    options.scrollView = scroll.get();
    auto *editor = new NodeEditPage(options, scroll.get());
    scroll->setWidget(editor);
    scroll->setWidgetResizable(true);
    // Kept low on purpose, so that the content is taller than the viewport and can be scrolled
    // below.
    scroll->resize(420, 160);
    scroll->show();
    // Positions on the screen are compared from here on, so the window has to be shown first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
    ASSERT_TRUE(test_support::waitUntil([&] { return editor->problemBranch() != nullptr; }));
    test_support::drainEvents();

    const QString id = editor->overlaySessionId();
    ASSERT_NE(bridge.sessionById(id), nullptr);
    EXPECT_TRUE(bridge.sessionById(id)->embedded);
    EXPECT_EQ(bridge.sessionById(id)->rawScrollOffset, 0.0);
    EXPECT_EQ(bridge.sessionById(id)->rawViewportTopGlobal,
              double(scroll->mapToGlobal(QPoint(0, 0)).y()));

    // The problem tabs name their toolbar: its rectangle is reported after the frame.
    editor->problemBranch()->inputs().onPrimaryAnchor(editor->saveButton());
    test_support::drainEvents();
    // The bridge holds global coordinates, so the button's own corner is mapped to the screen
    // before the comparison.
    const QRectF button(editor->saveButton()->mapToGlobal(QPoint(0, 0)),
                        QSizeF(editor->saveButton()->size()));
    EXPECT_EQ(bridge.sessionById(id)->rawPrimaryToolbarRect, button);

    // The host docks the secondary block.
    bridge.updateSecondaryDocked(id, true);
    test_support::drainEvents();
    // The way back: the host's decision reaches the page through the bridge.
    EXPECT_TRUE(editor->secondaryDocked());

    // A scroll bar limits its value to its maximum, so with less room than this the offset of 30
    // could not be reached.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 30);
    scroll->verticalScrollBar()->setValue(30);
    test_support::drainEvents();
    EXPECT_EQ(bridge.sessionById(id)->rawScrollOffset, 30.0);

    // Deletes the page with its scroll area while the bridge, declared earlier, is still there to
    // be told.
    scroll.reset();
    test_support::drainEvents();
    EXPECT_EQ(bridge.sessionById(id), nullptr) << "the page's session goes with it";
}

// Here the bridge is not given: the routed page brings its own host, which is the pushed page
// itself and has the scaffold as its child.
TEST_F(NodeEditPageTest, TheRoutedPageSitsInAnEnabledOverlayHostAndJoinsItsBridge) {
    const auto node = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                {problemNamed(QStringLiteral("甲"))});
    open(argsFor(node));
    auto *host = qobject_cast<node_editor::NodeEditorOverlayHost *>(stack->topPage());
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->enabled());
    EXPECT_EQ(host->child(), scaffold());
    // Looked up under the page's own id, which shows that the page registered with this host's
    // bridge.
    const auto session = host->bridge()->sessionById(page()->overlaySessionId());
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->embedded);
    // The scaffold's scroll view is the viewport the toolbar would hang under.
    EXPECT_EQ(session->rawViewportTopGlobal,
              double(scaffold()->scrollArea()->mapToGlobal(QPoint(0, 0)).y()));
    EXPECT_EQ(host->metrics().reveal, 0) << "no inline toolbar measured yet";
}

// Three outcomes of openNodeEditor: it returns after a save, it returns after back, and it throws
// if there is no page stack to push on.
TEST_F(NodeEditPageTest, OpenNodeEditorCompletesOnSaveAndOnBack) {
    const auto node = nodeNamed(QStringLiteral("题型"), ServerNodeKind::problem,
                                {problemNamed(QStringLiteral("甲"))});
    auto transaction = std::make_shared<node_editing::NodeEditTransaction>();
    NodeEditRequest request;
    request.transaction = transaction;
    open(argsFor(node), request);
    // A transaction given in the request is used as it is, and the callback gets the same object,
    // so the caller can go on reading it.
    EXPECT_EQ(page()->transaction(), transaction);
    page()->saveButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.first().transaction, transaction);
    EXPECT_EQ(router->stack().size(), 1);

    // A new transaction over the request's initial children.
    NodeEditRequest fresh;
    // Without a transaction in the request the page makes one and starts it with these children.
    fresh.initialChildNodes = QList<node_editing::ConstNodePtr>{node};
    open(argsFor(node), fresh);
    EXPECT_NE(page()->transaction(), transaction);
    EXPECT_EQ(page()->transaction()->initialChildren().size(), 1);
    // Initial children are a starting point and no change, so back leaves at once and no dialog
    // has to be confirmed.
    scaffold()->backButton()->button()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
    EXPECT_EQ(router->stack().size(), 1);
    EXPECT_EQ(saves.size(), 1);

    // Outside a page stack there is nowhere to push.
    QWidget stranger;
    bool refused = false;
    auto outside = [&]() -> QCoro::Task<> {
        // The error comes out where the call is awaited. Catching it in the coroutine turns it
        // into a flag the test can wait for.
        try {
            co_await node_editor::openNodeEditor(argsFor(node), &stranger, onSave);
        } catch (const state::StateError &) {
            refused = true;
        }
    };
    // Both the task and the lambda it runs on are locals that live to the end of the test, past
    // the wait.
    auto task = outside();
    EXPECT_TRUE(test_support::waitUntil([&] { return refused; }));
}

// A new problem P whose statement shows its own flow, and a section S whose body shows P's flow,
// on the map before their first sync.
class NodePageAcrossASyncTest : public NodeEditPageTest,
                                public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override {
        spectrumSetup = [](protocol::EditSpectrum &edit) {
            auto fresh = std::make_shared<protocol::Problem>();
            fresh->content = std::make_shared<protocol::ProblemContent>();
            // The content has a temporary id and no permanent one, the state of a problem that no
            // sync has seen yet.
            fresh->content->tempId = kTemporary;
            fresh->content->content = showingTheFlow(QStringLiteral("题干"));
            fresh->content->authUserId = kUserId;
            fresh->needUpdate = true;
            auto section = nodeNamed(QStringLiteral("S"), ServerNodeKind::section);
            section->introBody = showingTheFlow(QStringLiteral("精讲"));
            // The section refers to P's problem although it isn't its own, so a sync of P has to
            // reach the page of S as well.
            edit.spectrum->nodes = {
                nodeNamed(QStringLiteral("P"), ServerNodeKind::problem, {fresh}), section};
            edit.spectrum->rootNodeOrder = {idOf(QStringLiteral("P")), idOf(QStringLiteral("S"))};
        };
        NodeEditPageTest::SetUp();
    }

    static QString showingTheFlow(const QString &text) {
        // Three operations: the text with its newline, the flow block as an embedded object, and
        // the newline that ends the document. The block names its problem by the temporary id.
        delta::Json ops = delta::Json::array({{{"insert", (text + "\n").toStdString()}}});
        ops.push_back({{"insert", solution_flow::SolutionFlowBlockEmbed::fromScope(
                                      protocol::SolutionFlowScopeKind::problem, kTemporary)}});
        ops.push_back({{"insert", "\n"}});
        return QString::fromStdString(ops.dump());
    }

    // The text the page shows its node's flow block in.
    rich_text::Controller *shownText() const {
        // The parameter is the name of the node under test: S shows the block in its introduction,
        // P in its problem's statement.
        if (QStringLiteral("S") == GetParam())
            return page()->sectionController();
        auto *problem = page()->findChild<node_editor::ProblemQuillEditor *>();
        return problem ? problem->contentController() : nullptr;
    }

    // Builds a detector for each question from the live map and the session stack, so the answer
    // holds for the moment of the call.
    QList<QUuid> pendingDrafts() {
        return authoring::DraftDetector(mindmapNotifier(),
                                        root->notifier(node_editing::nodeEditSessionStackProvider))
            .pendingDraftNodeIds();
    }

    // Stands in P's content and in both flow blocks; the sync has to replace it in all three.
    static inline const QString kTemporary = QStringLiteral("temp-of-P");
};

// A page open across its node's first sync, typed into: the sync's ids reach what it shows and
// will save, in the same editor, the typed text kept, so that once the author deletes it again
// the page holds no draft, nor asks before leaving.
TEST_P(NodePageAcrossASyncTest, TheSyncsIdsReachThePageAndWhatWasTypedStays) {
    const QUuid nodeId = idOf(QString::fromUtf8(GetParam()));
    // Opened on the map's own node, so that the page and the map start out equal and a draft can
    // only come from typing.
    open(argsFor(mindmap().nodeById(nodeId)));
    rich_text::Controller *text = shownText();
    ASSERT_NE(text, nullptr);
    text->replaceText(0, 0, QStringLiteral("x"), rich_text::TextSelection::collapsed(1),
                      rich_text::ChangeOrigin::typing);
    test_support::drainEvents();
    // The typed letter makes this node a draft and leaves the other one alone.
    ASSERT_EQ(pendingDrafts(), QList<QUuid>{nodeId});

    // The sync: the map's nodes take the ids, then the open editors follow.
    const QUuid given = idOf(QStringLiteral("server id of P"));
    // Maps the temporary id to the one the server gave.
    const node_editing::SyncedIds ids{.problemIds = {{kTemporary, given}}};
    // Both nodes are rewritten, since both mention the id. The open page has to follow afterwards:
    // the draft search compares it with the map, and with one side still on the temporary id the
    // two would differ for good.
    for (const QString &name : {QStringLiteral("P"), QStringLiteral("S")})
        mindmapNotifier().editContent(
            node_editing::syncedNode(*mindmap().nodeById(idOf(name)), ids));
    root->notifier(node_editing::nodeEditSessionStackProvider).followSync(ids);
    test_support::drainEvents();

    // The same controller object means that the text was updated in place; a rebuilt editor would
    // have lost the caret checked below.
    EXPECT_EQ(shownText(), text) << "the same editor";
    EXPECT_TRUE(text->document().plainText().startsWith(QStringLiteral("x")));
    EXPECT_EQ(text->selection(), rich_text::TextSelection::collapsed(1));
    const std::string shown = text->document().toJsonText();
    // Looks for the id in the document's JSON, because the flow block isn't part of the plain
    // text.
    EXPECT_NE(shown.find(given.toString(QUuid::WithoutBraces).toStdString()), std::string::npos)
        << shown;
    // Taking over the sync's ids must neither hide the author's change nor add one of its own.
    EXPECT_EQ(pendingDrafts(), QList<QUuid>{nodeId}) << "what was typed is still a draft";

    // Removes the one typed letter, so whatever difference is left would come from the ids.
    text->replaceText(0, 1, QString(), rich_text::TextSelection::collapsed(0),
                      rich_text::ChangeOrigin::typing);
    test_support::drainEvents();
    EXPECT_TRUE(pendingDrafts().isEmpty()) << "the page is the synced node again";
    EXPECT_FALSE(page()->hasUnsavedChanges());
    const auto saved = page()->buildCurrentNode();
    // A section has no problems, so this holds for P's page alone: what it would save carries the
    // server's id for the content.
    if (!saved->problems.isEmpty())
        EXPECT_EQ(saved->problems[0]->contentId, given);
}

INSTANTIATE_TEST_SUITE_P(ProblemAndSectionPages, NodePageAcrossASyncTest,
                         ::testing::Values("P", "S"),
                         [](const ::testing::TestParamInfo<const char *> &row) {
                             // Compared as a std::string, since comparing the two character
                             // pointers would compare addresses and not the text.
                             return std::string(row.param) == "P" ? "ProblemPage" : "SectionPage";
                         });

}  // namespace
}  // namespace node_edit_page_test
