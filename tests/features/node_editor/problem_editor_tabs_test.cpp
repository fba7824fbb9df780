// The problem tabs and the problem editor: the rules as tables (tab count and selection, the
// effective pending focus, dirty references, the pending-media signature), then both views on
// the home page of a real page stack against the fake server: moving, adding and deleting
// problems, the red dots and their help, a node without problems, the pending focus, and in the
// editor the dirty mark, the name, "/todo", the to-do jump, media insertion, inactive sessions
// and the overlay registrations.

#include "features/node_editor/editor/problem/final_answer_editor.h"
#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "node_edit_page_fixture.h"
#include "problem_tabs_fixture.h"
#include "protocol/features/storage/storage.h"
#include "protocol/values/json.h"
#include "services/node_editing/pending_todo_focus.h"
#include "services/workspace/active_scope.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/node_content/problem_editor.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/node_content/toolbar/toolbar_controls.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "support/qt_printers.h"
#include "support/shown_error_view.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextEdit>

namespace node_edit_page_test {
namespace {

using node_editor::PendingNodeProblemAndFlowFocus;
using node_editor::ProblemEditorTabsView;
using node_editor::ProblemQuillEditor;
using protocol::ServerNodeKind;

// The default stem is a null string and leaves the content that problemNamed made; an empty but
// non-null string would replace it. Without a name the tab falls back to its position, such as "题目
// 1".
std::shared_ptr<protocol::Problem> unnamedProblem(const QString &key, const QString &stem = {}) {
    auto problem = problemNamed(key);
    problem->name.reset();
    if (!stem.isNull())
        problem->content->content = stem;
    return problem;
}

// The to-do mark is an embed and takes one position, right after the text. A text of three
// characters puts it at offset 3, the offset the jump test expects for the caret.
QString todoStem(const QString &text, const QString &todoId) {
    delta::Delta document;
    document.insert(text);
    document.insertEmbed(authorTodo(todoId, QStringLiteral("核对")));
    document.insert(QStringLiteral("\n"));
    return QString::fromStdString(document.toJsonText());
}

// The parent is the content id of the problem that holds the reference, not the problem's own id.
// The other two ids are new on each call, so no two references coincide.
std::shared_ptr<protocol::ProblemContentNodeRef> refUnder(const QUuid &parent, bool dirty) {
    auto ref = std::make_shared<protocol::ProblemContentNodeRef>();
    ref->id = QUuid::createUuid();
    ref->refParentId = parent;
    ref->refedNodeId = QUuid::createUuid();
    ref->dirty = dirty;
    return ref;
}

// ---- Rules ---------------------------------------------------------------------------------

TEST(ProblemTabsRules, TabCountAndSelection) {
    struct Case {
        int problems;
        int index;
        int tabs;
        int selected;
    };
    // No problems still give one tab, and an index outside the tabs is moved to the nearest one: 7
    // of three tabs becomes 2, and -1 becomes 0.
    const Case cases[] = {
        {0, 0, 1, 0}, {0, 4, 1, 0}, {1, 0, 1, 0}, {3, 1, 3, 1}, {3, 7, 3, 2}, {3, -1, 3, 0},
    };
    for (const Case &row : cases) {
        const int tabs = node_editor::problemTabCount(row.problems);
        EXPECT_EQ(tabs, row.tabs) << row.problems;
        // The selection is limited by the number of tabs, not of problems, so with no problems
        // index 4 lands on the one tab there is.
        EXPECT_EQ(node_editor::selectedProblemTab(row.index, tabs), row.selected)
            << row.problems << " problems, index " << row.index;
    }
}

// Decides whether a pending focus may be handed to the selected problem's editor. It needs an
// active session, and an index that, once clamped, is the selected one; a focus without an index
// suits whichever problem is selected.
TEST(ProblemTabsRules, EffectivePendingFocus) {
    const auto focus = [](std::optional<int> index) {
        return PendingNodeProblemAndFlowFocus{.sequence = 4, .problemIndex = index};
    };
    struct Case {
        const char *name;
        std::optional<PendingNodeProblemAndFlowFocus> pending;
        bool active;
        int problems;
        int selected;
        bool kept;
    };
    // With three problems, index 9 clamps to 2 and is kept while 2 is selected. With none, index 3
    // clamps to 0, which is also the selection.
    const Case cases[] = {
        {"none", std::nullopt, true, 3, 0, false},
        {"inactive session", focus(0), false, 3, 0, false},
        {"names no problem", focus(std::nullopt), true, 3, 2, true},
        {"names the selected one", focus(1), true, 3, 1, true},
        {"names another one", focus(1), true, 3, 0, false},
        {"clamped onto the selected one", focus(9), true, 3, 2, true},
        {"no problems: clamped to 0", focus(3), true, 0, 0, true},
    };
    for (const Case &row : cases) {
        const auto effective = node_editor::effectivePendingProblemFocus(
            row.pending, row.active, row.problems, row.selected);
        EXPECT_EQ(effective.has_value(), row.kept) << row.name;
        // A kept focus comes back unchanged. In the clamped rows it still holds the index 9 or 3,
        // since clamping is used only for the comparison.
        if (effective && row.kept) {
            EXPECT_EQ(*effective, *row.pending) << row.name;
        }
    }
}

// Two questions with different scopes: the dot asks for a dirty reference under this problem's
// content, the help for a dirty reference anywhere in the list.
TEST(ProblemTabsRules, DirtyReferenceOfAProblem) {
    const QUuid mine = idOf("mine");
    const QUuid other = idOf("other");
    auto saved = std::make_shared<protocol::Problem>();
    saved->contentId = mine;
    const protocol::Problem unsaved;
    struct Case {
        const char *name;
        const protocol::Problem *problem;
        QList<std::shared_ptr<protocol::ProblemContentNodeRef>> refs;
        bool dot;
        bool help;
    };
    // The last row pairs a problem that has no content id with a reference whose parent is the
    // null id. The two must not count as equal, or each unsaved problem would get a dot from such
    // a reference.
    const Case cases[] = {
        {"no references", saved.get(), {}, false, false},
        {"its own clean reference", saved.get(), {refUnder(mine, false)}, false, false},
        {"its own dirty reference", saved.get(), {refUnder(mine, true)}, true, true},
        {"another problem's dirty reference", saved.get(), {refUnder(other, true)}, false, true},
        {"never saved", &unsaved, {refUnder(QUuid(), true)}, false, true},
    };
    for (const Case &row : cases) {
        authoring::NodeRefList refs;
        // pushBack leaves its list as it is and returns the longer one, so the result has to be
        // assigned back.
        for (const auto &ref : row.refs)
            refs = refs.pushBack(ref);
        EXPECT_EQ(node_editor::detail::_isProblemHasDirtyRef(*row.problem, refs), row.dot)
            << row.name;
        EXPECT_EQ(node_editor::hasDirtyProblemRef(refs), row.help) << row.name;
    }
}

// The signature is a text that changes when the uploads of one problem change. Each upload adds
// its embed id, status and content id, with "null" for no content id, and the entries are joined
// by "|".
TEST(ProblemQuillEditorRules, PendingMediaSignature) {
    auto problem = std::make_shared<protocol::Problem>();
    problem->contentId = idOf("saved");
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->tempId = QStringLiteral("temp-1");
    // The type defaults to problem content, so only the row about section media has to name
    // another one.
    const auto upload = [](const QString &embedId, std::optional<QUuid> contentId,
                           std::optional<QString> tempId, node_editing::PendingMediaStatus status,
                           protocol::DeltaType type = protocol::DeltaType::problemContent) {
        node_editing::PendingMediaUpload made;
        made.embedId = embedId;
        made.problemContentId = contentId;
        made.problemTempId = tempId;
        made.status = status;
        made.deltaType = type;
        return made;
    };
    using Status = node_editing::PendingMediaStatus;
    struct Case {
        const char *name;
        QList<node_editing::PendingMediaUpload> uploads;
        QString signature;
    };
    const QString saved = idOf("saved").toString(QUuid::WithoutBraces);
    // Uploads b and a are put in that order and come out as "a:failed:null|b:awaitingSync:null",
    // so the order of insertion does not change the signature. An upload belongs to the problem
    // through its content id or its temporary id, and either one suffices.
    const Case cases[] = {
        {"none", {}, {}},
        {"by temporary id, sorted",
         {upload("b", std::nullopt, "temp-1", Status::awaitingSync),
          upload("a", std::nullopt, "temp-1", Status::failed)},
         "a:failed:null|b:awaitingSync:null"},
        {"by content id",
         {upload("c", idOf("saved"), std::nullopt, Status::readyToUpload)},
         "c:readyToUpload:" + saved},
        {"other problems and section media left out",
         {upload("d", idOf("elsewhere"), "temp-2", Status::uploading),
          upload("e", std::nullopt, std::nullopt, Status::readyToUpload,
                 protocol::DeltaType::introBody)},
         {}},
    };
    for (const Case &row : cases) {
        node_editing::PendingMediaMap map;
        for (const auto &item : row.uploads)
            map.put(item);
        EXPECT_EQ(node_editor::pendingMediaSignature(map, *problem), row.signature) << row.name;
    }
    // A problem never saved, without a temporary id, claims none of them.
    const protocol::Problem bare;
    // Neither the problem nor the upload has an id here. Two absent ids must not match, or an
    // unsaved problem would claim uploads that belong to nobody.
    node_editing::PendingMediaMap map;
    map.put(upload("f", std::nullopt, std::nullopt, Status::awaitingSync));
    EXPECT_EQ(node_editor::pendingMediaSignature(map, bare), QString());
    // Surrounding spaces are cut off, and a name of spaces alone becomes an empty one.
    EXPECT_EQ(node_editor::normalizeNameInput(QStringLiteral("  ")), QString());
    EXPECT_EQ(node_editor::normalizeNameInput(QStringLiteral(" 例一 ")), QStringLiteral("例一"));
}

// ---- The views -----------------------------------------------------------------------------

std::shared_ptr<protocol::ServerNode> threeProblems() {
    return nodeNamed(QStringLiteral("三题"), ServerNodeKind::problem,
                     {problemNamed(QStringLiteral("甲")), problemNamed(QStringLiteral("乙")),
                      problemNamed(QStringLiteral("丙"))});
}

// Moves the first problem to the end in two clicks. The order of the tabs, the selected index and
// the problem in the editor have to change together at each step.
TEST_F(ProblemTabsTest, MoveButtonsFollowTheSelectionAndMoveTheProblem) {
    mount(threeProblems());
    EXPECT_EQ(labels(), (QStringList{"甲", "乙", "丙"}));
    EXPECT_EQ(view->tabs()->currentIndex(), 0);
    EXPECT_TRUE(view->moveBackButton()->isVisible());
    EXPECT_FALSE(view->moveBackButton()->isEnabled()) << "the first problem cannot go forward";
    EXPECT_TRUE(view->moveForwardButton()->isEnabled());
    EXPECT_FALSE(view->helpButton()->isVisible()) << "no dirty reference anywhere";

    click(view->moveForwardButton());
    EXPECT_EQ(labels(), (QStringList{"乙", "甲", "丙"}));
    // The index goes from 0 to 1 because the moved problem now stands there. If it stayed at 0,
    // the editor would switch to 乙 under the user's hands.
    EXPECT_EQ(contentState().problemIndex, 1) << "the selection follows the moved problem";
    EXPECT_EQ(view->tabs()->currentIndex(), 1);
    EXPECT_EQ(*view->editor()->inputs().problem->name, QStringLiteral("甲"));
    EXPECT_TRUE(view->moveBackButton()->isEnabled());
    EXPECT_TRUE(view->moveForwardButton()->isEnabled());

    click(view->moveForwardButton());
    EXPECT_EQ(labels(), (QStringList{"乙", "丙", "甲"}));
    EXPECT_FALSE(view->moveForwardButton()->isEnabled()) << "the last cannot go further back";

    // Choosing a tab selects its problem.
    QTest::mouseClick(view->tabs()->bar(), Qt::LeftButton, {}, view->tabs()->tabRect(0).center());
    test_support::drainEvents();
    // The order is 乙, 丙, 甲 by now, so tab 0 is 乙, and choosing it changes the index in the state
    // as well as the editor.
    EXPECT_EQ(contentState().problemIndex, 0);
    EXPECT_EQ(*view->editor()->inputs().problem->name, QStringLiteral("乙"));
}

// The move buttons are hidden with a single problem, while the delete button stays visible but
// disabled and says why in its tooltip.
TEST_F(ProblemTabsTest, OneProblemKeepsItsDeleteButtonDisabledAndAddingSelectsTheNewTab) {
    mount(nodeNamed(QStringLiteral("一题"), ServerNodeKind::problem,
                    {problemNamed(QStringLiteral("甲"))}));
    EXPECT_EQ(view->tabs()->count(), 1);
    EXPECT_FALSE(view->moveBackButton()->isVisible());
    EXPECT_FALSE(view->moveForwardButton()->isVisible());
    EXPECT_TRUE(view->deleteButton()->isVisible());
    EXPECT_FALSE(view->deleteButton()->isEnabled());
    EXPECT_EQ(view->deleteButton()->tooltip()->text(), QStringLiteral("至少保留一题"));

    click(view->addButton());
    ASSERT_EQ(view->tabs()->count(), 2);
    // The added problem has no name, so its label is its position counted from 1.
    EXPECT_EQ(labels(), (QStringList{"甲", "题目 2"}));
    EXPECT_EQ(view->tabs()->currentIndex(), 1);
    EXPECT_EQ(view->editor()->inputs().problemIndex, 1);
    EXPECT_TRUE(view->deleteButton()->isEnabled());
    EXPECT_EQ(view->deleteButton()->tooltip()->text(), QStringLiteral("删除当前题目"));
    EXPECT_TRUE(view->moveBackButton()->isVisible());
}

// Deletes at both ends of the list, where keeping the index means different things. Index 0 stays
// 0 and now shows 乙; index 2 no longer exists and becomes 1.
TEST_F(ProblemTabsTest, DeleteRemovesTheSelectedProblemOnlyWhenConfirmed) {
    struct Case {
        const char *name;
        int selected;
        QStringList left;
        int selectedAfter;
    };
    const Case cases[] = {
        {"the first of three", 0, {"乙", "丙"}, 0},
        {"the last of three", 2, {"甲", "乙"}, 1},
    };
    for (const Case &row : cases) {
        // The view of the row before must go before another is mounted. On the first row there is
        // none yet.
        if (view)
            delete view.data();
        mount(threeProblems());
        // The selection is set in the state rather than by clicking a tab, and the events have to
        // run before the view follows it.
        content().updateIndex(row.selected);
        test_support::drainEvents();
        // Two answers that are not a confirmation come first. All three problems must still be
        // there afterwards, before the confirmed deletion is tried.
        answerDelete(QStringLiteral("取消"));
        answerDelete(std::nullopt);
        EXPECT_EQ(view->tabs()->count(), 3) << row.name << ": only 删除 deletes";
        answerDelete(QStringLiteral("删除"));
        EXPECT_EQ(labels(), row.left) << row.name;
        EXPECT_EQ(contentState().problemIndex, row.selectedAfter) << row.name;
        EXPECT_EQ(view->tabs()->currentIndex(), row.selectedAfter) << row.name;
        EXPECT_EQ(*view->editor()->inputs().problem->name, row.left[row.selectedAfter]) << row.name;
    }
}

// The empty list has to be handled without an editor: one tab is shown for the layout, editor() is
// null, and there is nothing to delete or move.
TEST_F(ProblemTabsTest, ANodeWithoutProblemsShowsOneEmptyTab) {
    auto node = nodeNamed(QStringLiteral("空"), ServerNodeKind::problem);
    // The arguments are copied so that the read-only flag is set on a copy of their own, and mount
    // is given that copy instead of building its own.
    auto given = std::make_shared<node_editing::ContentInitArgs>(*argsFor(node));
    // Read-only arguments keep an empty list as it is, as a server reply may leave one.
    given->viewerReadonly = true;
    mount(node, {}, given);
    ASSERT_TRUE(root->read(node_content::editContentProvider(args)).hasValue());
    EXPECT_TRUE(contentState().problems.isEmpty());
    EXPECT_EQ(labels(), QStringList{"题目 1"});
    EXPECT_EQ(view->editor(), nullptr);
    EXPECT_FALSE(view->deleteButton()->isEnabled());
    EXPECT_FALSE(view->moveBackButton()->isVisible());
}

// Follows three focuses with the sequences 3, 4 and 5. The list of consumed sequences shows which
// were acknowledged, when, and that none was acknowledged twice.
TEST_F(ProblemTabsTest, APendingFocusNamingAnotherProblemWaitsUntilItIsSelected) {
    const PendingNodeProblemAndFlowFocus pending{.sequence = 3, .problemIndex = 1};
    mount(threeProblems(),
          [&](ProblemEditorTabsView::Inputs &inputs) { inputs.pendingFocus = pending; });
    EXPECT_TRUE(consumed.isEmpty()) << "problem 2 is not selected";
    // The view keeps the focus back while another problem is selected. The editor of problem 1
    // never sees a focus meant for problem 2.
    EXPECT_FALSE(view->editor()->inputs().pendingFocus.has_value());

    content().updateIndex(1);
    test_support::drainEvents();
    EXPECT_EQ(consumed, QList<int>{3}) << "no flow target: acknowledged after the frame";
    EXPECT_EQ(view->editor()->inputs().pendingFocus, pending);
    // Runs the events once more with nothing changed. The inputs still carry the same focus, so
    // only the memory of its sequence prevents a second acknowledgement.
    test_support::drainEvents();
    EXPECT_EQ(consumed, QList<int>{3}) << "once";

    // One with a flow target is left to the problem editor, which reports it once its flow
    // editor has closed (the installed one closes at once).
    auto withFlow = view->inputs();
    // The inputs are copied, changed and set again as a whole. The higher sequence makes this a
    // new focus although it names the same problem.
    withFlow.pendingFocus = PendingNodeProblemAndFlowFocus{
        .sequence = 4,
        .problemIndex = 1,
        .flowFocus = node_editing::SolutionFlowFocusContext{.field = QStringLiteral("refs")}};
    view->setInputs(withFlow);
    test_support::drainEvents();
    EXPECT_EQ(consumed, (QList<int>{3, 4}));
    EXPECT_EQ(view->editor()->inputs().pendingFocus, withFlow.pendingFocus);

    // An inactive session acts on none.
    withFlow.active = false;
    // Without its flow target and with a new sequence, this focus would be acknowledged after the
    // frame if the session were active. Its absence from the list is therefore due to the inactive
    // session alone.
    withFlow.pendingFocus->sequence = 5;
    withFlow.pendingFocus->flowFocus.reset();
    view->setInputs(withFlow);
    test_support::drainEvents();
    EXPECT_EQ(consumed, (QList<int>{3, 4}));
    EXPECT_FALSE(view->editor()->inputs().pendingFocus.has_value());
}

// Runs the same tabs with the errata configuration in place of the default editor configuration.
// The override is in the list before the base SetUp runs.
class ProblemTabsErrataTest : public ProblemTabsTest {
protected:
    void SetUp() override {
        extraOverrides.push_back(authoring::mindmapEditorConfigProvider.overrideWithValue(
            &authoring::MindmapEditorConfig::errata));
        ProblemTabsTest::SetUp();
    }
};

TEST_F(ProblemTabsErrataTest, WithoutProblemEditingTheHeaderOffersNoChanges) {
    mount(threeProblems());
    EXPECT_EQ(view->tabs()->count(), 3);
    // A braced list in a range-based for needs elements of one type. The delete button's accessor
    // returns another type than the other three, hence the cast.
    for (QWidget *button : {view->moveBackButton(), view->moveForwardButton(), view->addButton(),
                            static_cast<QWidget *>(view->deleteButton())})
        EXPECT_FALSE(button->isVisible());
    ASSERT_NE(view->editor(), nullptr) << "the problems still show";
}

// Two nodes in one spectrum, with a single dirty reference under the second problem of the first
// node. This separates what depends on the problem from what depends on the whole spectrum.
class ProblemTabsDirtyRefTest : public ProblemTabsTest {
protected:
    void SetUp() override {
        here =
            nodeNamed(QStringLiteral("此处"), ServerNodeKind::problem,
                      {problemNamed(QStringLiteral("干净")), problemNamed(QStringLiteral("失效"))});
        other = nodeNamed(
            QStringLiteral("别处"), ServerNodeKind::problem,
            {problemNamed(QStringLiteral("别处一")), problemNamed(QStringLiteral("别处二"))});
        // The function reads here and other through this when it runs, so both are created before
        // it is set and before the base SetUp.
        spectrumSetup = [this](protocol::EditSpectrum &edit) {
            edit.spectrum->nodes = {here, other};
            edit.spectrum->rootNodeOrder = {here->id, other->id};
            // The clean reference under the first problem shows that holding a reference is not
            // enough for a dot.
            edit.problemContentNodeRef = {refUnder(*here->problems[0]->contentId, false),
                                          refUnder(*here->problems[1]->contentId, true)};
        };
        ProblemTabsTest::SetUp();
    }

    std::shared_ptr<protocol::ServerNode> here;
    std::shared_ptr<protocol::ServerNode> other;
};

TEST_F(ProblemTabsDirtyRefTest, ADotOnTheProblemHoldingItAndTheHelpEverywhere) {
    mount(here);
    EXPECT_EQ(marks(), (QList<bool>{false, true}));
    EXPECT_TRUE(view->helpButton()->isVisible());

    // The second half uses the other node in the same spectrum. The references are the same, so
    // the dots go while the help stays.
    delete view.data();
    mount(other);
    EXPECT_EQ(marks(), (QList<bool>{false, false})) << "another node's reference: no dot here";
    EXPECT_TRUE(view->helpButton()->isVisible()) << "but the help, for any dirty reference";
    EXPECT_EQ(labels(), (QStringList{"别处一", "别处二"})) << "labels stay plain text";
}

// ---- The problem editor ----------------------------------------------------------------------

TEST_F(ProblemTabsTest, TwoStemKeystrokesMarkTheSessionDirtyOnceAndRecordBoth) {
    // The first key marks the whole session dirty, which publishes the mindmap state; the second
    // must not publish it again, but its edit still has to be recorded for the node.
    mount(threeProblems());
    ProblemQuillEditor *editor = view->editor();
    EXPECT_EQ(editor->contentEditor()->config().placeholder,
              QStringLiteral("请编辑题目内容，输入 /todo 可快捷插入待办"));
    EXPECT_EQ(editor->contentEditor()->config().namedSizes.at(QStringLiteral("huge")), 36);
    int published = 0;
    // Counts each publication of the mindmap state from here on. The subscription has to be kept
    // in a variable for as long as the counting goes on.
    const auto counting = root->listen(authoring::editMindmapProvider,
                                       [&](const auto *, const auto &) { ++published; });
    stemEdit()->setFocus();
    test_support::drainEvents();
    const QUuid nodeId = contentState().node->id;
    for (const char *key : {"x", "y"}) {
        // Cleared before each key, so the second key has to record the node by itself and cannot
        // pass on the entry left by the first.
        mindmapNotifier().userEditedNodeIds.clear();
        QTest::keyClicks(stemEdit(), QString::fromLatin1(key));
        test_support::drainEvents();
        EXPECT_TRUE(mindmapNotifier().userEditedNodeIds.contains(nodeId)) << key;
    }
    EXPECT_EQ(published, 1) << "one dirty mark for both";
    EXPECT_TRUE(mindmap().editorDirty());
    EXPECT_TRUE(editor->dirtyMarked());
    EXPECT_TRUE(stemEdit()->hasFocus()) << "the mark leaves the caret in the stem";
    // The caret was at the start of the stem, so both characters stand in front of its text and in
    // the order typed. A mark that moved the caret or rebuilt the editor between the keys would
    // break this.
    EXPECT_TRUE(stem()->document().plainText().startsWith(QStringLiteral("xy")));
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::contentEditor);
    EXPECT_EQ(root->read(tools::activeScopeProvider).controller.data(), stem());
}

// Follows a name in both directions. What the user types goes to the state, the label and the edit
// record; what the state sends goes to the field and the label but is not recorded as an edit.
TEST_F(ProblemTabsTest, NameEditsAndNamesFromTheState) {
    mount(nodeNamed(QStringLiteral("命名"), ServerNodeKind::problem,
                    {unnamedProblem(QStringLiteral("一")), unnamedProblem(QStringLiteral("二"))}));
    QLineEdit *field = view->editor()->nameField()->lineEdit();
    EXPECT_EQ(view->editor()->nameField()->labelWidget()->text(), QStringLiteral("题目名称"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("可选，设置后将在 Tab 标签中显示"));

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("   "));
    test_support::drainEvents();
    // The stored name is compared after trimming. Spaces typed into an unnamed problem leave it
    // unnamed, so there is no change to record and the session stays clean of edits.
    EXPECT_TRUE(mindmapNotifier().userEditedNodeIds.isEmpty()) << "spaces alone are no edit";
    EXPECT_FALSE(mindmap().editorDirty());
    EXPECT_FALSE(contentState().problems[0]->name.has_value()) << "a blank name is stored as none";
    EXPECT_EQ(labels(), (QStringList{"题目 1", "题目 2"}));

    field->insert(QStringLiteral("例"));
    test_support::drainEvents();
    // The spaces typed before are cut off, so the stored name is just the one character.
    EXPECT_EQ(contentState().problems[0]->name, QStringLiteral("例"));
    EXPECT_EQ(labels(), (QStringList{"例", "题目 2"})) << "the label follows every keystroke";
    EXPECT_TRUE(mindmap().editorDirty());

    // A name that arrives from the state is shown, caret at its end, and is no user edit.
    mindmapNotifier().userEditedNodeIds.clear();
    // Changes the name in the state, as something other than the field would. The tags in it show
    // that neither the field nor the label treats a name as markup.
    content().updateProblemName(0, QStringLiteral("<b>外部</b>"));
    test_support::drainEvents();
    EXPECT_EQ(field->text(), QStringLiteral("<b>外部</b>"));
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    EXPECT_TRUE(mindmapNotifier().userEditedNodeIds.isEmpty());
    EXPECT_EQ(labels(), (QStringList{"<b>外部</b>", "题目 2"})) << "plain text, not markup";
}

// A name of 100,000 characters from the state: the field holds a bounded start of it, which the
// name stays whole behind until the user edits the field; the edit then is the name.
TEST_F(ProblemTabsTest, ALongNameFromTheStateShowsItsStartAndStaysWholeUntilEdited) {
    // The field shows a shortened text while the state has the whole name. Writing the shown text
    // back without an edit would cut the stored name, so the test looks at the state before and
    // after a key is typed.
    mount(nodeNamed(QStringLiteral("长名"), ServerNodeKind::problem,
                    {unnamedProblem(QStringLiteral("一")), unnamedProblem(QStringLiteral("二"))}));
    QLineEdit *field = view->editor()->nameField()->lineEdit();
    // The first name has 7 characters repeated 14,285 times, 99,995 in all. The second is one
    // letter followed by 100,000 combining marks, which count as a single visible character, so a
    // limit that counts visible characters would not shorten it.
    for (const QString &name : {QStringLiteral("很长的题目名称").repeated(100'000 / 7),
                                QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000)}) {
        SCOPED_TRACE(name.size());
        // The round before ended with a real edit that was recorded. It has to be cleared, or the
        // check that showing a name is no edit would fail.
        mindmapNotifier().userEditedNodeIds.clear();
        content().updateProblemName(0, name);
        test_support::drainEvents();
        // One character more than the limit is allowed, and the next check leaves out the last
        // character, so the text may end in something that is not part of the name.
        EXPECT_LE(field->text().size(), ui::labelTextLength + 1);
        EXPECT_TRUE(name.startsWith(field->text().chopped(1))) << "a start of the name";
        // The comparison is made inside EXPECT_TRUE, so a failure does not print two texts of
        // 100,000 characters.
        EXPECT_TRUE(contentState().problems[0]->name == name) << "stored whole";
        EXPECT_TRUE(mindmapNotifier().userEditedNodeIds.isEmpty());

        field->setFocus();
        // Moves the caret to the end without selecting, so the key is added to the shown text
        // instead of replacing it.
        field->end(false);
        QTest::keyClicks(field, QStringLiteral("x"));
        test_support::drainEvents();
        // From the first edit on, the name is what the field shows: the shortened text with the
        // new key. The rest of the long name is given up at this point.
        EXPECT_TRUE(contentState().problems[0]->name == field->text()) << "the edit is the name";
        EXPECT_FALSE(mindmapNotifier().userEditedNodeIds.isEmpty());
    }
}

TEST_F(ProblemTabsTest, TodoTypedBeforeACollapsedCaretOpensTheDialog) {
    // The stem is just the closing newline, so the document holds nothing but what the test types.
    mount(nodeNamed(
        QStringLiteral("待办"), ServerNodeKind::problem,
        {unnamedProblem(QStringLiteral("一"), QStringLiteral("[{\"insert\":\"\\n\"}]"))}));
    expectTodoKeysOpenTheDialog(stemEdit(), stem());
    // A failed ASSERT inside the helper ends only the helper. This check stops the test as well,
    // instead of going on with a dialog in an unknown state.
    if (HasFatalFailure())
        return;

    // With a selection nothing happens.
    stem()->replaceText(0, 0, QStringLiteral("/todo"), rich_text::TextSelection{0, 5},
                        rich_text::ChangeOrigin::user);
    test_support::drainEvents();
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_EQ(stem()->document().plainText(), QStringLiteral("/todo\n"));
}

// A pending jump is one shared value for the node. The editor that takes it must be the one whose
// content holds the mark, since clearing it anywhere else would lose the jump.
TEST_F(ProblemTabsTest, AToDoJumpMovesTheCaretOnlyInTheProblemHoldingIt) {
    auto first = unnamedProblem(QStringLiteral("一"), todoStem(QStringLiteral("第一题"), "t1"));
    auto second = unnamedProblem(QStringLiteral("二"), todoStem(QStringLiteral("第二题目"), "t2"));
    const auto node = nodeNamed(QStringLiteral("跳转"), ServerNodeKind::problem, {first, second});
    mount(node);
    auto &pending = root->notifier(node_editing::pendingTodoFocusProvider);
    // The jump names the node, the to-do and the content that holds it. The content id tells the
    // two problems of the same node apart.
    pending.set({node->id, QStringLiteral("t2"), second->contentId});
    test_support::drainEvents();
    EXPECT_TRUE(root->read(node_editing::pendingTodoFocusProvider).has_value())
        << "problem 2's mark: the editor of problem 1 leaves it pending";
    EXPECT_EQ(stem()->selection(), rich_text::TextSelection::collapsed(0));

    pending.set({node->id, QStringLiteral("t1"), first->contentId});
    test_support::drainEvents();
    EXPECT_FALSE(root->read(node_editing::pendingTodoFocusProvider).has_value());
    // The text before the mark, "第一题", has three characters, so the caret stands at offset 3,
    // directly in front of the mark.
    EXPECT_EQ(stem()->selection(), rich_text::TextSelection::collapsed(3));
    EXPECT_TRUE(stemEdit()->hasFocus());

    // Selecting problem 2 takes its pending jump.
    pending.set({node->id, QStringLiteral("t2"), second->contentId});
    // The jump is set while problem 1 is still selected, and no events run in between. The editor
    // opened for problem 2 therefore has to find a jump that was pending before it existed.
    content().updateIndex(1);
    test_support::drainEvents();
    EXPECT_FALSE(root->read(node_editing::pendingTodoFocusProvider).has_value());
    // "第二题目" has four characters, so the caret goes to offset 4.
    EXPECT_EQ(stem()->selection(), rich_text::TextSelection::collapsed(4));
}

// Replaces the file dialog with a picker that returns files from a temporary folder, so that media
// can be inserted without a real dialog.
class ProblemMediaTest : public ProblemTabsTest {
protected:
    void SetUp() override {
        // The picker is copied when the provider is built, not when the override is registered. A
        // test can therefore set it later, as long as the provider is built again.
        extraOverrides.push_back(rich_content::mediaPickerProvider.overrideWithBuild(
            [this](state::Ref &) { return picker; }));
        ProblemTabsTest::SetUp();
        write(QStringLiteral("shot.png"),
              QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(64, 'x'));
        write(QStringLiteral("clip.mp4"), QByteArray(128, 'v'));
    }

    void write(const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void pick(std::optional<QString> name) {
        // A picker already built would go on returning the file chosen before. Invalidating the
        // provider makes the next build copy the new one.
        root->invalidate(rich_content::mediaPickerProvider);
        const std::optional<QString> path =
            name ? std::optional(folder.filePath(*name)) : std::nullopt;
        picker = app::AppMediaPicker([path](QFileDialog &) -> QCoro::Task<QStringList> {
            // No name stands for a cancelled dialog and gives an empty list, not a list holding an
            // empty path.
            co_return path ? QStringList{*path} : QStringList();
        });
    }

    QTemporaryDir folder;
    app::AppMediaPicker picker;
};

// Goes through the rows in one view. The toasts are cleared for each row while the pending uploads
// add up.
TEST_F(ProblemMediaTest, InsertedMediaToastWhatWentIn) {
    mount(threeProblems());
    struct Case {
        const char *name;
        std::optional<QString> file;
        bool video;
        QStringList toasts;
        int uploads;
    };
    // The uploads are totals after each row: 0 after the cancelled pick, 1 after the image and 2
    // after the video. The rows therefore depend on their order.
    const Case cases[] = {
        {"cancelled pick", std::nullopt, false, {}, 0},
        {"image", QStringLiteral("shot.png"), false, {"图片已插入"}, 1},
        {"video", QStringLiteral("clip.mp4"), true, {"视频已插入 | 已插入视频，待同步后上传"}, 2},
    };
    for (const Case &row : cases) {
        app_test::clearToasts(area);
        pick(row.file);
        const QString control = row.video ? QStringLiteral("video") : QStringLiteral("image");
        auto *button = qobject_cast<QAbstractButton *>(view->editor()->toolbar()->control(control));
        ASSERT_NE(button, nullptr) << row.name;
        button->click();
        // Inserting goes on after the click returns, so both the uploads and the toast are waited
        // for. A cancelled pick meets the condition at once.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return root->read(node_editing::pendingMediaProvider).size() == row.uploads &&
                   toasts().size() == row.toasts.size();
        })) << row.name;
        // Lets the remaining events run before the texts are compared, so a toast that comes late,
        // above all after a cancelled pick, is still noticed.
        test_support::drainEvents();
        EXPECT_EQ(toasts(), row.toasts) << row.name;
    }
    for (const auto &upload : root->read(node_editing::pendingMediaProvider).values())
        EXPECT_EQ(upload.problemContentId, contentState().problems[0]->contentId)
            << "every medium belongs to the selected problem's content";
}

// The toolbar's image button takes the keyboard with the click and the file picker keeps it
// meanwhile; once the image is in, the stem has it back with the caret after the image, and the
// keys typed next follow it.
TEST_F(ProblemMediaTest, KeysTypedAfterAnImageFollowIt) {
    mount(threeProblems());
    // Keyboard focus exists only in an active window, and the checks on focusWidget below depend
    // on it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    stemEdit()->setFocus();
    // The caret is put inside the text, after the first character, so the test covers an image in
    // the middle of a stem and not just at its end.
    stem()->updateSelection(rich_text::TextSelection::collapsed(1));
    test_support::drainEvents();
    pick(QStringLiteral("shot.png"));
    auto *button = qobject_cast<QAbstractButton *>(
        view->editor()->toolbar()->control(QStringLiteral("image")));
    ASSERT_NE(button, nullptr);
    // A simulated mouse press, unlike click(), can move the focus to the button. That loss of
    // focus is what the editor has to make good afterwards.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return root->read(node_editing::pendingMediaProvider).size() == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), stemEdit());
    const qsizetype caret = stem()->selection().extent;
    // The embed takes the one position before the caret, so the leaf at caret - 1 must be the
    // image.
    ASSERT_TRUE(stem()->document().leafAt(caret - 1).op->isEmbed()) << "the caret follows it";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
    test_support::drainEvents();
    // The two characters start exactly where the caret was. Had the caret been left before the
    // image, they would stand in front of it.
    EXPECT_EQ(stem()->document().slice(caret, caret + 2).plainText(), QStringLiteral("cd"));
}

// The widget can still be given focus while its session is inactive. The editor then gives it up
// after the frame and leaves the active scope alone, so tools acting on that scope are not turned
// to a hidden session.
TEST_F(ProblemTabsTest, AnInactiveEditorLetsTheFocusGoAndNeverSetsTheScope) {
    mount(threeProblems(), [](ProblemEditorTabsView::Inputs &inputs) { inputs.active = false; });
    EXPECT_FALSE(view->editor()->isLive());
    stemEdit()->setFocus();
    test_support::drainEvents();
    EXPECT_FALSE(stemEdit()->hasFocus()) << "given up after the frame";
    EXPECT_NE(root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::contentEditor);
    EXPECT_TRUE(toolbarKeys.isEmpty()) << "only a live editor hands its keys over";

    // Active again: it hands its keys and keeps the focus.
    auto inputs = view->inputs();
    inputs.active = true;
    view->setInputs(inputs);
    test_support::drainEvents();
    // The keys are handed over once the editor is live again. Only the last entry of each list is
    // compared, because a handover may happen more than once.
    ASSERT_FALSE(toolbarKeys.isEmpty());
    EXPECT_EQ(toolbarKeys.last(), view->editor()->toolbarKey());
    EXPECT_EQ(bodyKeys.last(), view->editor()->secondaryArea());
    stemEdit()->setFocus();
    test_support::drainEvents();
    EXPECT_TRUE(stemEdit()->hasFocus());
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::contentEditor);
}

// No overlay bridge is provided in this fixture, so nothing can dock the child list and the editor
// has to show it itself.
TEST_F(ProblemTabsTest, WithoutABridgeTheChildListShowsInline) {
    mount(threeProblems());
    ASSERT_NE(view->editor()->childList(), nullptr);
    EXPECT_TRUE(view->editor()->childList()->isVisible());
    // The sections around it hold the final answer and the flow card.
    EXPECT_TRUE(view->editor()->finalAnswer()->isVisible());
    EXPECT_NE(view->editor()->flowSection()->findChild<QWidget *>(QStringLiteral("flowCard")),
              nullptr);
}

// Signing needs the id the server gave the content. A problem with only a temporary id has to
// wait, and the arrival of the mapping alone must start the request, without the editor being
// opened anew.
TEST_F(ProblemTabsTest, StoredMediaAreSignedOnceTheProblemGetsAServerId) {
    // The body is JSON, so the address is a quoted string inside the C++ string.
    server.replyAlways("cos", "getSpectrumContentSignedUrl", {.body = "\"https://fresh\""});
    auto problem = std::make_shared<protocol::Problem>();
    problem->content = std::make_shared<protocol::ProblemContent>();
    // The content has a temporary id and no id of its own; the mapping below is keyed by this
    // text.
    problem->content->tempId = QStringLiteral("temp-7");
    problem->content->authUserId = kUserId;
    problem->content->content = QStringLiteral("[{\"insert\":\"题干\\n\"}]");
    auto item = std::make_shared<protocol::CosIndex>();
    item->stringUuidKey = QStringLiteral("stored-image");
    item->contentType = QStringLiteral("image");
    problem->content->cosIndexes = {item};
    mount(nodeNamed(QStringLiteral("同步"), ServerNodeKind::problem, {problem}));
    // Counts the signing requests among all the requests the server has seen. Each comparison adds
    // 0 or 1.
    const auto signedCalls = [&] {
        int calls = 0;
        for (const auto &request : server.requests())
            calls += request.method == QStringLiteral("getSpectrumContentSignedUrl");
        return calls;
    };
    test_support::drainEvents();
    EXPECT_EQ(signedCalls(), 0) << "never saved: nothing to sign";

    const QUuid mapped = idOf("server id");
    root->notifier(authoring::problemIdMappingProvider)
        .replace({{QStringLiteral("temp-7"), mapped}});
    // The key is built from the problem as it stands in the state now, so that it names the editor
    // the view has opened.
    const node_content::ProblemEditorInitArgs key(args, contentState().problems[0]);
    ASSERT_TRUE(test_support::waitUntil([&] {
        const auto &value = root->read(node_content::problemEditorProvider(key));
        return value.hasValue() && value.value()->content->cosIndexes.size() == 1 &&
               value.value()->content->cosIndexes[0]->stringUrl == QStringLiteral("https://fresh");
    }));
    // The mapped id is put into the editor's content, and the request carries the same id in its
    // body. One call is enough for the single stored item.
    EXPECT_EQ(root->read(node_content::problemEditorProvider(key)).value()->content->id, mapped);
    EXPECT_EQ(signedCalls(), 1);
    EXPECT_TRUE(
        server.requests().last().body.contains(mapped.toString(QUuid::WithoutBraces).toUtf8()));
}

// A load that fails in each view of the node editor: the page's content, the tabs' content, and
// the selected problem's editor, whose stored media are signed as it opens. Each shows the user's
// message with "重试"; with the server back, "重试" loads again and the view shows its content.
TEST_F(ProblemTabsTest, AFailedLoadShowsTheMessageAndRetryLoadsAgainInEachView) {
    // A problem whose content is not on hand: opening it asks the server for it.
    const auto withoutContent = [](const QString &name) {
        // Without content the problem cannot be shown from what is on hand, which makes opening
        // depend on the server and so on the scripted failure.
        auto problem = problemNamed(name);
        problem->content = nullptr;
        return nodeNamed(name, ServerNodeKind::problem, {problem});
    };
    // The reply is a list, since the contents of several problems can be asked for at once; here
    // it has a single entry.
    const auto contentsReply = [](const QString &name) {
        protocol::Json contents = protocol::Json::array();
        contents.push_back(problemNamed(name)->toJson());
        return test_support::FakeServer::Reply{.body = app_test::jsonText(contents)};
    };
    const test_support::FakeServer::Reply refused{.status = 500, .body = "{}"};
    struct Row {
        const char *name;
        // Scripts the failure, opens the view and gives the widget that holds it.
        std::function<QWidget *()> open;
        std::function<void()> serverBack;
        std::function<bool()> contentShown;
    };
    // Each row makes a different load fail. In the first two the problem's content is absent. In
    // the last the content is on hand, so page and tabs load and only the signing of the stored
    // image fails, inside the editor.
    const Row rows[] = {
        {"the page's content",
         [&]() -> QWidget * {
             server.replyAlways("problem", "getOwnedProblemContents", refused);
             const auto node = withoutContent(QStringLiteral("页面"));
             home = stack->topPage();
             // The function object is kept in openings because a coroutine lambda reads its
             // captures from that object, not from the coroutine's frame. It has to outlive the
             // opened page, as does the task kept in running.
             openings.push_back([this, node]() -> QCoro::Task<> {
                 co_await node_editor::openNodeEditor(argsFor(node), home, onSave);
             });
             running.push_back(openings.back()());
             return test_support::waitUntil([&] { return page() != nullptr; }) ? page() : nullptr;
         },
         [&] {
             server.replyAlways("problem", "getOwnedProblemContents",
                                contentsReply(QStringLiteral("页面")));
         },
         [&] { return page()->saveButton() != nullptr && page()->titleSection() != nullptr; }},
        {"the tabs' content",
         [&]() -> QWidget * {
             server.replyAlways("problem", "getOwnedProblemContents", refused);
             return mountView(withoutContent(QStringLiteral("标签")));
         },
         [&] {
             server.replyAlways("problem", "getOwnedProblemContents",
                                contentsReply(QStringLiteral("标签")));
         },
         [&] { return view->tabs() != nullptr && view->editor() && view->editor()->toolbar(); }},
        {"the problem's editor",
         [&]() -> QWidget * {
             server.replyAlways("cos", "getSpectrumContentSignedUrl", refused);
             auto problem = problemNamed(QStringLiteral("媒体"));
             auto item = std::make_shared<protocol::CosIndex>();
             item->stringUuidKey = QStringLiteral("stored-image");
             item->contentType = QStringLiteral("image");
             problem->content->cosIndexes = {item};
             mountView(nodeNamed(QStringLiteral("媒体"), ServerNodeKind::problem, {problem}));
             // The tabs have to load before there is an editor to look into. A null result ends
             // the test at the check in the loop instead of being dereferenced.
             return test_support::waitUntil([&] { return view->editor() != nullptr; })
                        ? view->editor()
                        : nullptr;
         },
         [&] {
             server.replyAlways("cos", "getSpectrumContentSignedUrl",
                                {.body = "\"https://signed\""});
         },
         [&] { return view->editor()->contentController() != nullptr; }},
    };
    showWindow(ui::Brightness::light, {640, 900});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget *holder = row.open();
        ASSERT_NE(holder, nullptr);
        app::OnErrorWidget *error = test_support::shownErrorView(holder);
        ASSERT_NE(error, nullptr);
        // Exactly one message within the holder: the failure is shown in one place, not again in
        // the views nested inside it.
        EXPECT_EQ(holder->findChildren<app::OnErrorWidget *>().size(), 1);
        EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
        ASSERT_NE(error->retryButton(), nullptr);
        EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
        EXPECT_FALSE(row.contentShown());

        // The server has to answer normally before the button is pressed, or the second load would
        // fail like the first.
        row.serverBack();
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil([&] { return row.contentShown(); }));
        test_support::drainEvents();
        // The same holder is searched again, so the view must have recovered in place and dropped
        // the message, not been replaced by another one.
        EXPECT_TRUE(holder->findChildren<app::OnErrorWidget *>().isEmpty());

        // Leaves the page and removes the view, so that no widget or load of this row meets the
        // replies scripted for the next. In the first row no view was mounted, and deleting a null
        // pointer does nothing.
        router->go(QStringLiteral("/"));
        delete view.data();
        test_support::drainEvents();
    }
}

class ProblemBridgeTest : public ProblemTabsTest {
protected:
    void SetUp() override {
        extraOverrides.push_back(node_editor::nodeEditorOverlayBridgeProvider.overrideWithValue(
            QPointer<node_editor::NodeEditorOverlayBridge>(&bridge)));
        ProblemTabsTest::SetUp();
    }
    // As a member of the derived fixture it is destroyed before the members of the base. The
    // override holds a QPointer, which becomes null at that moment instead of dangling.
    node_editor::NodeEditorOverlayBridge bridge;
};

// Follows a registration from start to end: binding and child list builder appear with the view,
// the docked flag swaps the list for a placeholder and back, and deleting the view withdraws both.
TEST_F(ProblemBridgeTest, RegistersItsBindingAndDocksTheChildList) {
    // The session is created before the view is mounted, so that the registrations have an entry
    // to go to.
    bridge.ensureSession(false, QStringLiteral("session-1"));
    mount(threeProblems());
    test_support::drainEvents();
    const auto session = bridge.sessionById(QStringLiteral("session-1"));
    const auto binding = session->bindingFor(tools::AppFocusScope::contentEditor);
    ASSERT_NE(binding, nullptr);
    // The binding must point to the very objects on the screen, because the overlay's tools act on
    // the stem through them.
    EXPECT_EQ(binding->controller.data(), stem());
    EXPECT_EQ(binding->editorKey.data(), view->editor()->contentEditor());
    ASSERT_NE(session->secondaryOverlayBuilder, nullptr);

    stemEdit()->setFocus();
    test_support::drainEvents();
    EXPECT_EQ(bridge.focusedScope(), tools::AppFocusScope::contentEditor);

    struct Case {
        std::optional<QRectF> block;
        int height;
    };
    // The placeholder is as high as the docked block but at least 1: a height of 0 and an absent
    // measurement both give 1, and 57 gives 57.
    const Case cases[] = {
        {QRectF(0, 0, 300, 0), 1}, {std::nullopt, 1}, {QRectF(0, 0, 300, 57), 57}};
    for (const Case &row : cases) {
        bridge.applyResolvedLayoutMetrics(std::nullopt, row.block, QStringLiteral("session-1"),
                                          std::nullopt);
        bridge.updateSecondaryDocked(QStringLiteral("session-1"), true);
        bridge.notifyListeners();
        test_support::drainEvents();
        // While docked, the overlay shows the child list. The editor has no copy of its own then,
        // only the placeholder that keeps the room.
        EXPECT_EQ(view->editor()->childList(), nullptr);
        auto *placeholder = view->editor()->secondaryArea()->findChild<QWidget *>(
            QStringLiteral("dockedSecondaryPlaceholder"));
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->height(), row.height);
    }
    bridge.updateSecondaryDocked(QStringLiteral("session-1"), false);
    bridge.notifyListeners();
    test_support::drainEvents();
    EXPECT_NE(view->editor()->childList(), nullptr) << "undocked: inline again";

    // The editor going withdraws what it registered.
    delete view.data();
    test_support::drainEvents();
    // The session is read again after the view has gone. It still exists, since the editor
    // withdraws only its own binding and builder and does not close the session.
    const auto after = bridge.sessionById(QStringLiteral("session-1"));
    EXPECT_EQ(after->bindingFor(tools::AppFocusScope::contentEditor), nullptr);
    EXPECT_EQ(after->secondaryOverlayBuilder, nullptr);
}

// ---- Gallery ---------------------------------------------------------------------------------

class ProblemEditorGallery : public ProblemMediaTest {
protected:
    // Prepares one node that shows the main elements at once: a formula and a to-do in the stem,
    // three named problems, a child node and a dirty reference under the second problem.
    void SetUp() override {
        const auto child = nodeNamed(QStringLiteral("二次函数的最值"), ServerNodeKind::section);
        auto first = problemNamed(QStringLiteral("例一"));
        delta::Delta stem;
        stem.insert(QStringLiteral("已知函数 "));
        stem.insertEmbed({{"custom", R"({"math":"f(x)=x^2-2ax+3"})"}});
        stem.insert(QStringLiteral(" 在区间 [0, 2] 上的最小值为 1，求 a 的值。"));
        stem.insertEmbed(authorTodo(QStringLiteral("g1"), QStringLiteral("补充图像")));
        stem.insert(QStringLiteral("\n"));
        first->content->content = QString::fromStdString(stem.toJsonText());
        node = nodeNamed(
            QStringLiteral("含参二次函数"), ServerNodeKind::problem,
            {first, problemNamed(QStringLiteral("例二")), problemNamed(QStringLiteral("例三"))});
        // The child is linked by id only. It also has to be among the spectrum's nodes below for
        // that id to lead to a node.
        node->childrenIds = {child->id};
        // child is a local variable and is captured by value, because the function runs after this
        // line; node is a member and is reached through this.
        spectrumSetup = [this, child](protocol::EditSpectrum &edit) {
            edit.spectrum->nodes = {node, child};
            edit.spectrum->rootNodeOrder = {node->id};
            edit.problemContentNodeRef = {refUnder(*node->problems[1]->contentId, true)};
        };
        ProblemMediaTest::SetUp();
        // A new QImage has undefined pixels, so the gradient has to cover the whole rectangle
        // before anything is drawn on it.
        QImage picture(160, 90, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient ground(0, 0, 160, 90);
        ground.setColorAt(0, QColor("#38bdf8"));
        ground.setColorAt(1, QColor("#6366f1"));
        painter.fillRect(picture.rect(), ground);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawLine(10, 80, 80, 20);
        painter.drawLine(80, 20, 150, 80);
        // Painting is ended before the image is saved, so the file holds the finished drawing.
        painter.end();
        ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("graph.png"))));
    }

    std::shared_ptr<protocol::ServerNode> node;
};

// Takes two pictures for each brightness, the page and the delete dialog. The checks in between
// make sure that the elements meant to be seen are there.
TEST_F(ProblemEditorGallery, TabsEditorAndDeleteDialogLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // The window of the round before goes first, since each brightness is shown in a window of
        // its own.
        window.reset();
        showWindow(brightness, {720, 1000});
        mount(node);
        // The last position lies after the closing newline, so length minus one puts the image at
        // the end of the text, still in its line.
        stem()->updateSelection(rich_text::TextSelection::collapsed(stem()->length() - 1));
        pick(QStringLiteral("graph.png"));
        // Calls the insertion directly instead of through the toolbar button. It goes on after the
        // call returns, and the toast waited for next shows that the image is in.
        view->editor()->insertContentImage(stem());
        ASSERT_TRUE(test_support::waitUntil([&] { return toasts().size() == 1; }));
        view->editor()->nameField()->setText(QStringLiteral("例一"));
        test_support::drainEvents();
        // The toast was needed as a signal only; it is removed so that it does not cover part of
        // the picture.
        app_test::clearToasts(area);
        test_support::drainEvents();
        EXPECT_EQ(marks(), (QList<bool>{false, true, false}));
        EXPECT_TRUE(view->helpButton()->isVisible());
        ASSERT_NE(view->editor()->childList(), nullptr);
        renderGallery(QStringLiteral("problem_editor_tabs"), brightness);

        click(view->deleteButton());
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
        test_support::drainEvents();
        renderGallery(QStringLiteral("problem_editor_delete_dialog"), brightness);
        // Closes the dialog without a button being pressed. It has to be gone before the view that
        // opened it is deleted, and the node keeps its three problems for the next round.
        topDialog()->done();
        ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() == nullptr; }));
        delete view.data();
        router->go(QStringLiteral("/"));
        test_support::drainEvents();
    }
}

}  // namespace
}  // namespace node_edit_page_test
