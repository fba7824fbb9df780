// The to-do list: which marks of the session it gathers, from where, in what order; its rows
// (type icon and colour, content, type · source · node) and where a row leads: the workspace's
// right pane on a wide window, else the node editor, whose save goes into the session.

#include "editor_dialog_fixture.h"
#include "features/mindmap_editor/mindmap_commands.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/todo/todo_list_dialog.h"
#include "features/mindmap_editor/widgets/todo/todo_list_items.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/user/user.h"
#include "services/node_editing/pending_todo_focus.h"
#include "services/workspace/workspace_layout.h"
#include "shared/rich_content/embeds/todo/author_todo_types.h"
#include "support/painted_text.h"

#include <QDir>
#include <QPainter>

namespace editor_dialog_test {
namespace {

using mindmap_editor::detail::_collectTodoItems;
using mindmap_editor::detail::_resolveParentNode;
using mindmap_editor::detail::_TodoListItem;
using mindmap_editor::detail::_TodoSourceKind;
using protocol::SolutionFlowScopeKind;

// Checks the to-do list at two levels over one prepared spectrum. The first tests call the
// collecting functions directly on a session and compare the items field by field. The later ones
// open the real dialog through a fixture whose node editor is replaced by a recorder: it notes
// what it was opened on and keeps the save callback, so a test can save after the list has closed.
// The two content ids here tie problems, flows and expected focus targets together.
const QUuid kC0 = idOf(QStringLiteral("content-0"));
const QUuid kC1 = idOf(QStringLiteral("content-1"));

// Builds a flow of a single segment. The three texts are the places a mark can sit in, and one
// left at nullopt stays unset. scopeRef is plain text because it may be an id written without
// braces or a problem's temporary id.
std::shared_ptr<protocol::SolutionFlow> flowOf(SolutionFlowScopeKind kind, const QString &scopeRef,
                                               std::optional<QString> derivation,
                                               std::optional<QString> output = {},
                                               std::optional<QString> narrative = {}) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->derivationDelta = std::move(derivation);
    segment->outputDelta = std::move(output);
    segment->narrativeDelta = std::move(narrative);
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = kind;
    flow->scopeRefId = scopeRef;
    flow->segments = {segment};
    return flow;
}

// The problem can be identified in two ways: by contentId on the problem itself or by tempId on
// its content. Leaving out both gives a problem that no flow can name.
std::shared_ptr<protocol::Problem> problemWithStem(std::optional<QUuid> contentId, QString stem,
                                                   std::optional<QString> tempId = {},
                                                   QString answer = {}) {
    auto problem = std::make_shared<protocol::Problem>();
    problem->contentId = contentId;
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->content = std::move(stem);
    problem->content->answer = std::move(answer);
    problem->content->tempId = std::move(tempId);
    return problem;
}

// R (section) → S (section), P (two problems), T (a problem known by its temporary id and one
// known by nothing), U (two problems sharing a temporary id); marks in bodies, statements, an
// answer and flow steps, some resolved, some undated.
EditSpectrumPtr markedSpectrum() {
    // The root carries no marks itself; it is there to be the parent that a selected node is shown
    // under.
    auto r = makeNode(QStringLiteral("R"), {"S", "P", "T", "U"});
    r->kind = protocol::ServerNodeKind::section;
    auto s = makeNode(QStringLiteral("S"));
    s->kind = protocol::ServerNodeKind::section;
    // s1 has an empty text, which the dialog must replace with a placeholder title. sR is newer
    // but resolved, so it must not appear.
    s->introBody = todoDelta({mark("s1", "", "2026-03-01T10:00:00Z"),
                              mark("sR", "已解决", "2026-04-01T10:00:00Z", 0, true)});
    // Mark a uses type 5, the one the dialog tests serve; b uses 99, which does not exist, and has
    // no date. The mark in the answer is newer than both and still left out, since only the
    // statement is gathered.
    auto p =
        makeNode(QStringLiteral("P"), {},
                 {problemWithStem(
                      kC0, todoDelta({mark("a", "核对题干", "2026-03-02T10:00:00Z", 5)}),
                      std::nullopt, todoDelta({mark("ans", "答案里的", "2026-05-01T10:00:00Z")})),
                  problemWithStem(kC1, todoDelta({mark("b", "第二题", std::nullopt, 99)}))});
    // The temporary id is written with spaces around it while the flow refers to "tmp-1", so
    // binding them depends on trimming.
    auto t = makeNode(QStringLiteral("T"), {},
                      {problemWithStem(std::nullopt, "[]", QStringLiteral(" tmp-1 ")),
                       problemWithStem(std::nullopt, "[]")});
    // Two problems with the same temporary id: the flow for "dup" must go to the later one, index
    // 1.
    auto u = makeNode(QStringLiteral("U"), {},
                      {problemWithStem(std::nullopt, "[]", QStringLiteral("dup")),
                       problemWithStem(std::nullopt, "[]", QStringLiteral("dup"))});
    // The last two flows must yield nothing: "gone" names no problem, and the other is a section
    // flow whose reference is a problem's content id, not a node's. Their marks carry the latest
    // dates, so if they slipped in they would head the list.
    QList<std::shared_ptr<protocol::SolutionFlow>> flows{
        flowOf(SolutionFlowScopeKind::section, idOf("S").toString(QUuid::WithoutBraces),
               todoDelta({mark("f1", "推导", "2026-03-05T10:00:00Z")}),
               todoDelta({mark("f2", "结论")}),
               todoDelta({mark("f3", "叙述", "2026-06-01T10:00:00Z", 0, true)})),
        flowOf(SolutionFlowScopeKind::problem, kC1.toString(QUuid::WithoutBraces), std::nullopt,
               todoDelta({mark("g", "补结论", "2026-03-04T10:00:00Z")})),
        flowOf(SolutionFlowScopeKind::problem, QStringLiteral("tmp-1"),
               todoDelta({mark("h", "临时题", "2026-03-03T10:00:00Z")})),
        flowOf(SolutionFlowScopeKind::problem, QStringLiteral("dup"),
               todoDelta({mark("k", "后一题", "2026-03-06T10:00:00Z")})),
        flowOf(SolutionFlowScopeKind::problem, QStringLiteral("gone"),
               todoDelta({mark("x", "无主", "2026-07-01T10:00:00Z")})),
        flowOf(SolutionFlowScopeKind::section, kC0.toString(QUuid::WithoutBraces),
               todoDelta({mark("y", "错配", "2026-07-02T10:00:00Z")})),
    };
    return makeEditSpectrum({r, s, p, t, u}, idsOf({"R"}), flows);
}

// problemIndex counts from zero while the label counts from one, so index 1 goes with "题目 2".
// contentId is unset for problems known by a temporary id only.
struct ExpectedItem {
    const char *id;
    _TodoSourceKind kind;
    QString label;
    QString node;
    std::optional<int> problemIndex;
    std::optional<QUuid> contentId;
};

// Of the thirteen marks in the spectrum eight are expected. The two resolved ones, the one in the
// answer and the two in unbound flows drop out.
TEST(TodoListItems, OpenMarksOfBodiesStatementsAndBoundFlowsNewestFirst) {
    Session session(markedSpectrum());
    ASSERT_TRUE(session.value().hasData());
    const std::vector<_TodoListItem> items = _collectTodoItems(session.state());
    using K = _TodoSourceKind;
    // The dated marks run from 6 March for k down to 1 March for s1, one day apart, whatever node
    // or source they come from.
    const std::vector<ExpectedItem> expected{
        {"k", K::flowDerivation, "逻辑环节 · 本步解析", "U", 1, std::nullopt},
        {"f1", K::flowDerivation, "逻辑环节 · 本步解析", "S", std::nullopt, std::nullopt},
        {"g", K::flowOutput, "逻辑环节 · 本步结论", "P", 1, kC1},
        {"h", K::flowDerivation, "逻辑环节 · 本步解析", "T", 0, std::nullopt},
        {"a", K::problemContent, "题目 1", "P", 0, kC0},
        {"s1", K::sectionBody, "精讲正文", "S", std::nullopt, std::nullopt},
        // Undated, in the order they were found: statements before flows.
        {"b", K::problemContent, "题目 2", "P", 1, kC1},
        {"f2", K::flowOutput, "逻辑环节 · 本步结论", "S", std::nullopt, std::nullopt},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists with the same
    // number.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(items[i].entry.data.id, QString::fromLatin1(expected[i].id));
        EXPECT_EQ(items[i].kind, expected[i].kind);
        EXPECT_EQ(items[i].sourceLabel, expected[i].label);
        EXPECT_EQ(items[i].node->title, expected[i].node);
        EXPECT_EQ(items[i].problemIndex, expected[i].problemIndex);
        EXPECT_EQ(items[i].problemContentId, expected[i].contentId);
    }
}

TEST(TodoListItems, SourceLabelsAndParents) {
    using K = _TodoSourceKind;
    EXPECT_EQ(mindmap_editor::detail::_todoSourceLabel(K::sectionBody), QStringLiteral("精讲正文"));
    // The argument is a zero-based index: 4 is shown as problem 5.
    EXPECT_EQ(mindmap_editor::detail::_todoSourceLabel(K::problemContent, 4),
              QStringLiteral("题目 5"));
    EXPECT_EQ(mindmap_editor::detail::_todoSourceLabel(K::flowNarrative),
              QStringLiteral("逻辑环节 · 叙述"));

    Session session(markedSpectrum());
    const auto &state = session.state();
    EXPECT_EQ(_resolveParentNode(state, *state.nodeById(idOf("P")))->title, QStringLiteral("R"));
    // The root has no parent, and the answer is null rather than the node itself.
    EXPECT_EQ(_resolveParentNode(state, *state.nodeById(idOf("R"))), nullptr);

    Session empty(makeEditSpectrum({makeNode("A")}, idsOf({"A"})));
    EXPECT_TRUE(_collectTodoItems(empty.state()).empty());
}

// ---- The dialog ---------------------------------------------------------------------------

QByteArray todoTypesJson(const QString &name = QStringLiteral("复核")) {
    // A catalogue of a single type with id 5. Marks with another type, such as 0 or 99, find no
    // entry and fall back to the default name, icon and colour.
    protocol::UserTodoType type;
    type.id = 5;
    type.authorId = kUserId;
    type.name = name;
    type.icon = QStringLiteral("bug");
    type.color = QStringLiteral("#DC2626");
    type.createdAt = protocol::Timestamp::fromMillisecondsSinceEpoch(0);
    type.updatedAt = type.createdAt;
    // Only one object is serialised, so the brackets around it make the list that the request
    // answers with.
    return "[" + app_test::jsonText(type.toJson()) + "]";
}

// What the recorder keeps of one opening. The index starts at -1, so an opening that names no
// problem can be told from one on the first problem, 0.
struct Opened {
    std::int64_t spectrumId = 0;
    QString node;
    int problemIndex = -1;
};

// Opens the dialog over a chosen spectrum, window size and theme, and finds its rows by object
// name, so the lookups do not depend on the layout.
class TodoListTest : public EditorDialogFixture {
protected:
    // Everything is arranged before the dialog is shown, and the function returns once the rows
    // can be read. Its ASSERTs leave only this function, so after a failure the calling test
    // continues.
    void open(EditSpectrumPtr given, QSize size = {900, 700},
              ui::Brightness brightness = ui::Brightness::light,
              const QString &typeName = QStringLiteral("复核")) {
        SessionSetup setup;
        setup.given = std::move(given);
        // Stands in for the real editor: it shows nothing, returns at once and keeps onSaved, so
        // the test decides when the save happens.
        setup.overrides.push_back(mindmap_editor::openNodeEditorProvider.overrideWithValue(
            [this](QWidget *, std::shared_ptr<state::Container>,
                   mindmap_editor::NodeEditorOpening opening) -> QCoro::Task<> {
                opened.push_back(
                    {opening.spectrumId, opening.node->title, opening.initialProblemIndex});
                onSaved = opening.onSaved;
                co_return;
            }));
        start(std::move(setup));
        server.replyAlways("todoType", "getTodoTypes", {.body = todoTypesJson(typeName)});
        ASSERT_TRUE(waitLoaded());
        // The listeners do nothing themselves. They keep the three workspace providers in use for
        // the whole test, so what a row click sets in them can be read afterwards.
        holds.push_back(root->listen(tools::workspaceLayoutProvider, [](auto, auto &) {}));
        holds.push_back(root->listen(tools::workspaceSelectedNodeProvider, [](auto, auto &) {}));
        holds.push_back(root->listen(tools::workspaceRightPaneModeProvider, [](auto, auto &) {}));
        showWindow(brightness, size);
        test_support::drainEvents();
        shown = mindmap_editor::showTodoListDialog(view);
        // Waits for three things: the dialog, its rows or the empty notice, and the type
        // catalogue. Without the last, a row could be read while its type still shows the default.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return topDialog() && (!rows().isEmpty() || emptyLabel()) &&
                   root->read(rich_content::authorTodoTypeCatalogProvider).hasValue();
        }));
        test_support::drainEvents();
    }

    // Reads the topmost dialog afresh and gives an empty list when there is none, so it can be
    // called after the list has closed.
    QList<ui::Tile *> rows() const {
        return topDialog() ? topDialog()->findChildren<ui::Tile *>(QStringLiteral("TodoListRow"))
                           : QList<ui::Tile *>{};
    }
    // Matches the shown title, which is the mark's text. Tiles are looked up again on each call
    // because the list is redrawn when the session changes.
    ui::Tile *row(const QString &title) const {
        for (ui::Tile *tile : rows())
            if (tile->text() == title)
                return tile;
        return nullptr;
    }
    QLabel *emptyLabel() const {
        return topDialog() ? topDialog()->findChild<QLabel *>(QStringLiteral("TodoListEmpty"))
                           : nullptr;
    }

    QCoro::Task<> shown;
    std::vector<Opened> opened;
    // Set when the recorder is opened and empty until then; it outlives the dialog, which is what
    // the late save depends on.
    std::function<void(authoring::ConstNodePtr, const QList<authoring::ChildLinkInfo> &,
                       const QList<authoring::FlowPtr> &)>
        onSaved;
};

TEST_F(TodoListTest, RowsShowTypeContentSourceAndNode) {
    open(markedSpectrum());
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("待办事项"));
    EXPECT_EQ(dialog->body()->size(), QSize(720, 520));
    ASSERT_NE(action(dialog, QStringLiteral("关闭")), nullptr);

    QStringList titles;
    QStringList subtitles;
    for (ui::Tile *tile : rows()) {
        titles.push_back(tile->text());
        subtitles.push_back(tile->subtitle());
    }
    // The same order as the collected items. The sixth, s1, has no text and takes the placeholder.
    EXPECT_EQ(titles, (QStringList{"后一题", "推导", "补结论", "临时题", "核对题干", "未命名待办",
                                   "第二题", "结论"}));
    // Row 4 is mark a: its type from the catalogue, its source and its node, joined by dots.
    EXPECT_EQ(subtitles[4], QStringLiteral("复核 · 题目 1 · P"));
    EXPECT_EQ(subtitles[6], QStringLiteral("默认 · 题目 2 · P")) << "an unknown type: the default";
    EXPECT_EQ(subtitles[1], QStringLiteral("默认 · 逻辑环节 · 本步解析 · S"));

    ui::Tile *typed = row(QStringLiteral("核对题干"));
    EXPECT_EQ(typed->leadingIcon(), rich_content::iconDataForTodoTypeKey(QStringLiteral("bug")));
    EXPECT_EQ(typed->leadingIconColor(), QColor(QStringLiteral("#DC2626")));
    ui::Tile *unknown = row(QStringLiteral("第二题"));
    EXPECT_EQ(unknown->leadingIcon(),
              rich_content::iconDataForTodoTypeKey(QStringLiteral("checklist")));
    EXPECT_EQ(unknown->leadingIconColor(), QColor(QStringLiteral("#4F46E5")));

    // The list follows the session: a resolved mark leaves it.
    auto p = std::make_shared<protocol::ServerNode>(*mindmap().nodeById(idOf("P")));
    // Copying the node copies the pointers to its problems, so the entry is replaced by a new
    // problem. Changing it in place would alter the one the session still holds.
    p->problems[1] = problemWithStem(kC1, todoDelta({mark("b", "第二题", {}, 99, true)}));
    root->notifier(editMindmapProvider).editContent(p);
    ASSERT_TRUE(test_support::waitUntil([&] { return row(QStringLiteral("第二题")) == nullptr; }));
    // One of the eight rows has gone; the other marks are untouched.
    EXPECT_EQ(rows().size(), 7);

    action(dialog, QStringLiteral("关闭"))->click();
    test_support::drainEvents();
    EXPECT_TRUE(overlays().isEmpty());
}

// Titles, to-do texts and type names come from authors: the list's row and the map paint them
// as written, never as markup.
TEST_F(TodoListTest, RowsPaintMarkupAsWritten) {
    // The markup serves as the node's name as well as its title, so its id is idOf of this same
    // string.
    const QString title = QStringLiteral("<b>节点</b>");
    auto node = makeNode(title, {},
                         {problemWithStem(kC0, todoDelta({mark("m", QStringLiteral("<i>核对</i>"),
                                                               "2026-03-02T10:00:00Z", 5)}))});
    open(makeEditSpectrum({node}, idsOf({title})), {900, 700}, ui::Brightness::light,
         QStringLiteral("<u>复核</u>"));
    ASSERT_EQ(rows().size(), 1);
    // The map the list leads to, on the same session.
    auto *map = new mindmap_editor::EditMindMapView(view);
    map->setGeometry(0, 0, 800, 600);
    map->show();
    // Lays the map out at once, so the chip exists before it is looked up and painted.
    map->refreshNow();
    test_support::drainEvents();
    ASSERT_TRUE(map->chipOf(idOf(title)).has_value());
    const struct Case {
        const char *what;
        QWidget *widget;
        const char *written;
    } cases[] = {
        {"to-do text in the list", rows().front(), "<i>核对</i>"},
        {"to-do type name in the list", rows().front(), "<u>复核</u>"},
        {"node title in the list", rows().front(), "<b>节点</b>"},
        {"node title on the map", map, "<b>节点</b>"},
    };
    for (const Case &row : cases) {
        // A line is painted in runs, one per script.
        const QString painted = test_support::paintedTexts(row.widget).join(QString());
        // The markup mixes Latin and Chinese, so "<b>节点</b>" arrives as several runs. Joining them
        // with nothing in between restores the text as written, and a match on the tags shows that
        // they were painted and not interpreted.
        EXPECT_TRUE(painted.contains(QString::fromUtf8(row.written)))
            << row.what << " in " << painted.toStdString();
    }
}

TEST_F(TodoListTest, AnEmptySpectrumSaysSo) {
    // The spectrum has a node but no marks, so it is the list that is empty and not the session.
    open(makeEditSpectrum({makeNode("A")}, idsOf({"A"})));
    ASSERT_NE(emptyLabel(), nullptr);
    EXPECT_EQ(emptyLabel()->text(), QStringLiteral("暂无待办事项"));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(TodoListTest, AtTheSplitWidthARowSelectsItsNodeInTheDualWorkspace) {
    // 1100 is the narrowest width that still takes the workspace route; the test after this one
    // uses 1099 and gets the editor.
    open(markedSpectrum(), {1100, 700});
    // Layout, pane mode and focus target all start at values the click must change, so that the
    // checks below cannot pass on leftovers.
    root->notifier(tools::workspaceLayoutProvider).setLayout(tools::WorkspaceLayout::single);
    root->notifier(tools::workspaceRightPaneModeProvider).setPreview();
    root->notifier(node_editing::pendingTodoFocusProvider)
        .set({idOf("X"), QStringLiteral("old"), std::nullopt});

    // A conclusion mark from a flow: it selects node P but has no statement editor to put the
    // caret in.
    row(QStringLiteral("补结论"))->click();
    test_support::drainEvents();
    EXPECT_TRUE(overlays().isEmpty()) << "the list closed";
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, tools::WorkspaceLayout::dual);
    const auto &selected = root->read(tools::workspaceSelectedNodeProvider);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->node->title, QStringLiteral("P"));
    ASSERT_NE(selected->parentNode, nullptr);
    EXPECT_EQ(selected->parentNode->title, QStringLiteral("R")) << "under its first parent";
    EXPECT_EQ(root->read(tools::workspaceRightPaneModeProvider),
              tools::WorkspaceRightPaneMode::edit);
    EXPECT_EQ(root->read(node_editing::pendingTodoFocusProvider), std::nullopt)
        << "a flow mark asks no editor for the caret";
    EXPECT_TRUE(opened.empty());

    // A statement's mark asks its problem editor for the caret.
    auto again = mindmap_editor::showTodoListDialog(view);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return row(QStringLiteral("核对题干")) != nullptr; }));
    row(QStringLiteral("核对题干"))->click();
    test_support::drainEvents();
    // The target names the node, the mark and the content id, which together pick out one
    // problem's editor.
    EXPECT_EQ(root->read(node_editing::pendingTodoFocusProvider),
              (node_editing::PendingTodoFocusTarget{idOf("P"), QStringLiteral("a"), kC0}));
}

TEST_F(TodoListTest, BelowTheSplitWidthARowOpensTheEditorWhoseSaveEntersTheSession) {
    open(markedSpectrum(), {1099, 700});
    row(QStringLiteral("第二题"))->click();
    // The editor is opened by an asynchronous step after the click, so the recorder is polled
    // before its entry is read.
    ASSERT_TRUE(test_support::waitUntil([&] { return !opened.empty(); }));
    test_support::drainEvents();
    EXPECT_TRUE(overlays().isEmpty());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].spectrumId, 7);
    EXPECT_EQ(opened[0].node, QStringLiteral("P"));
    EXPECT_EQ(opened[0].problemIndex, 1) << "the second problem";
    EXPECT_EQ(root->read(node_editing::pendingTodoFocusProvider),
              (node_editing::PendingTodoFocusTarget{idOf("P"), QStringLiteral("b"), kC1}));
    // The narrow route leaves the workspace alone: nothing is selected for a pane that is not
    // shown.
    EXPECT_FALSE(root->read(tools::workspaceSelectedNodeProvider).has_value());

    // The editor saves long after the list has gone.
    ASSERT_TRUE(onSaved);
    // Works on a copy, as the editor would hand one back; the session's own node must change
    // through the save alone.
    auto saved = std::make_shared<protocol::ServerNode>(*mindmap().nodeById(idOf("P")));
    saved->title = QStringLiteral("P 改");
    // Read before the save, since the check is on the difference and not on an absolute length.
    const int before = mindmap().historyLength();
    onSaved(saved, {}, {});
    // The save enters the session asynchronously, so the new title is awaited before the history
    // is counted.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return mindmap().nodeById(idOf("P"))->title == QStringLiteral("P 改"); }));
    EXPECT_EQ(mindmap().historyLength(), before + 1) << "one history step";
    // The node is also marked as changed, so the edit is still waiting to be synchronised.
    EXPECT_TRUE(mindmap().isNodeDirty(*mindmap().nodeById(idOf("P"))));
}

TEST_F(TodoListTest, GalleryEmptyAndFullLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        for (const bool full : {false, true}) {
            // Four pictures are taken in one test, so the fixture is taken down and set up by hand
            // for each. The first pass also discards the set-up that the framework had already
            // made.
            TearDown();
            TempDirTest::SetUp();
            opened.clear();
            open(full ? markedSpectrum() : makeEditSpectrum({makeNode("A")}, idsOf({"A"})),
                 {900, 700}, brightness);
            const QString file =
                QStringLiteral(GALLERY_DIR "/zinc-%1-todo-list-%2.png")
                    .arg(mode, full ? QStringLiteral("full") : QStringLiteral("empty"));
            // Twice the pixels with a device ratio of 2: a 900 by 700 window gives an image of
            // 1800 by 1400 with the same layout, only sharper.
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            QPainter painter(&image);
            window->render(&painter);
            // The painter has to let go of the image before it is saved.
            painter.end();
            ASSERT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

}  // namespace
}  // namespace editor_dialog_test
