// The node as an open editor represents it: the section body and each problem's statement with
// their media references, answers made canonical, the title on one line, and the author to-dos
// of documents and flows, the session's flow drafts taking the place of the map's.

#include "content_fixture.h"
#include "lib/rich_text/controller.h"
#include "protocol/features/storage/storage.h"
#include "services/node_editing/node_edit_session.h"
#include "shared/node_content/node_snapshot_builder.h"
#include "shared/node_content/problem_editor.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

namespace node_content_test {
namespace {

using delta::Delta;
using delta::Json;
using node_content::NodeSnapshotBuilder;
using node_content::ProblemEditorInitArgs;
using node_content::problemEditorProvider;

// A document of to-do marks, unresolved or resolved as given, and a line feed.
Delta todoMarks(std::initializer_list<bool> resolved) {
    Delta document;
    // The counter is static, so ids go on rising from one call to the next. flowWith joins several
    // of these documents into one, and its marks still have different ids.
    static int id = 0;
    for (const bool done : resolved)
        document.insertEmbed(rich_content::AuthorTodoEmbed::fromData(
                                 QString::number(++id), 0, "x", done, 7,
                                 *rich_content::parseTodoTimestamp(u"2026-01-02T03:04:05.006"))
                                 .insertValue());
    // An empty list still gives a document, one that holds just the line feed.
    document.insert("\n");
    return document;
}

QString todoText(std::initializer_list<bool> resolved) {
    return QString::fromStdString(todoMarks(resolved).toJsonText());
}

// The embed is JSON text nested inside JSON text. The innermost {"type":"image"} is dumped to a
// string and stored under the key, and that object is dumped again to become the string value of
// "custom".
Json customImage(const QString &key) {
    Json inner = Json::object();
    inner[key.toStdString()] = Json{{"type", "image"}}.dump();
    return Json{{"insert", Json{{"custom", inner.dump()}}}};
}

std::string imageStatement(const QString &key) {
    return Json::array({customImage(key), Json{{"insert", "\n"}}}).dump();
}

// The reference form of the same image, spelled out as text so that comparisons hold character by
// character. The scope is the id of whatever owns the statement: the node for a section's body,
// the content for a problem.
std::string cosImageStatement(const QUuid &scope, const QString &key) {
    return R"([{"insert":{"image":"cos://)" + scope.toString(QUuid::WithoutBraces).toStdString() +
           "/" + key.toStdString() + R"("}},{"insert":"\n"}])";
}

// A flow of the scope whose derivation holds `todos` open marks; its current conditions hold
// more that never count.
std::shared_ptr<protocol::SolutionFlow> flowWith(protocol::SolutionFlowScopeKind kind,
                                                 const QString &scopeRef, int todos) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = kind;
    flow->scopeRefId = scopeRef;
    auto segment = std::make_shared<protocol::SolutionSegment>();
    Delta marks;
    for (int made = 0; made < todos; ++made)
        marks = marks.concat(todoMarks({false}));
    segment->derivationDelta = QString::fromStdString(marks.toJsonText());
    // Two open marks in a text that must stay out of the count. If it were read, each flow would
    // add 2 to the totals the tests expect.
    segment->currentConditionsDelta = todoText({false, false});
    flow->segments = {segment};
    return flow;
}

std::shared_ptr<protocol::CosIndex> image(const QString &key) {
    auto item = std::make_shared<protocol::CosIndex>();
    item->stringUuidKey = key;
    item->contentType = "image";
    return item;
}

// The builder gets pointers to `title` and `section` and callbacks that capture the fixture. These
// are members, so they outlive the builders, which are local to the test bodies.
class NodeSnapshot : public ContentFixture {
protected:
    void SetUp() override {
        ContentFixture::SetUp();
        // The subscription is kept in a member, so the session stack has a listener from before
        // the first pushDrafts until the fixture goes.
        stack = root->listen(node_editing::nodeEditSessionStackProvider, [](auto, auto &) {});
        // The reply body is a JSON string, so the quotes belong to it.
        server.replyAlways("cos", "getSpectrumContentSignedUrl", {.body = R"("https://signed")"});
    }

    // Sets `args`, which openEditor and content() read, so a test has to call this before either
    // of them. The media list is handed over as a callable, which lets a test change
    // `sectionMedia` after the builder exists and have the next build see it. `accessed` collects
    // the identity key of each problem the builder reports.
    NodeSnapshotBuilder builderFor(std::shared_ptr<protocol::ServerNode> node) {
        args = argsFor(std::move(node));
        const auto &opened = open(args);
        EXPECT_TRUE(opened.hasValue());
        return NodeSnapshotBuilder(
            root, args, *opened.value(),
            opened.value()->node->kind == protocol::ServerNodeKind::section, &title, &section,
            [this] { return sectionMedia; },
            [this](const ProblemEditorInitArgs &key) { accessed.push_back(key.identityKey()); });
    }

    // Opens the problem's editor until it has a value.
    const node_content::ProblemEditorState &
    openEditor(const std::shared_ptr<protocol::Problem> &problem) {
        const auto &provider = problemEditorProvider(ProblemEditorInitArgs(args, problem));
        // The subscription is stored before the wait, so the editor is listened to while it loads
        // and stays so after this function returns. The returned reference points into the state
        // that the container holds.
        watching.push_back(root->listen(provider, [](auto, auto &) {}));
        EXPECT_TRUE(test_support::waitUntil([&] { return root->read(provider).hasValue(); }));
        return *root->read(provider).value();
    }

    const state::AsyncValue<node_editing::ContentState> &content() {
        return root->read(node_content::editContentProvider(args));
    }

    // The pushed node is a new object that shares only its id with the opened one, so the drafts
    // can reach the opened node by id but not by pointer or content.
    void pushDrafts(const QUuid &nodeId, node_editing::SolutionFlowList drafts) {
        auto session = std::make_shared<node_editing::NodeEditSessionContext>();
        session->transaction = std::make_shared<node_editing::NodeEditTransaction>();
        session->transaction->setSolutionFlowDrafts(std::move(drafts));
        auto node = std::make_shared<protocol::ServerNode>();
        node->id = nodeId;
        session->node = node;
        root->notifier(node_editing::nodeEditSessionStackProvider).push(session);
    }

    node_editing::ContentInitArgsPtr args;
    // Two lines on purpose: a saved title has to come out as "A B\n", with the inner break turned
    // into a space.
    rich_text::Controller title{Delta().insert("A\nB\n")};
    rich_text::Controller section;
    QList<std::shared_ptr<protocol::CosIndex>> sectionMedia;
    QStringList accessed;
    state::Subscription stack;
};

TEST_F(NodeSnapshot, ASectionNode) {
    auto node = nodeWith({}, protocol::ServerNodeKind::section);
    node->tags = {"代数"};
    node->childrenIds = {idOf("child")};
    // This text must not turn up in the result, because the body is taken from the `section`
    // controller.
    node->introBody = "stale body";
    const QString nodeRef = node->id.toString(QUuid::WithoutBraces);
    // Both flows carry the node's id and differ only in scope kind. Counting the problem flow as
    // well would make the total 1 + 2 + 5 = 8 instead of 3.
    mindmap->flows = {flowWith(protocol::SolutionFlowScopeKind::section, nodeRef, 2),
                      flowWith(protocol::SolutionFlowScopeKind::problem, nodeRef, 5)};
    const NodeSnapshotBuilder builder = builderFor(node);
    const Delta marks = todoMarks({false, true});
    // The document is set after the builder was made, so the builder has to read the controller at
    // build time. Of the two marks only the unresolved one counts, which gives the 1 in the sum
    // below.
    section.setDocument(Delta::fromJsonText(imageStatement(kImageKey)).concat(marks));

    auto built = builder.buildCurrentNode();
    EXPECT_EQ(built->introBody.value_or(""),
              QString::fromStdString(section.document().toJsonText()))
        << "without media the custom embeds stay";
    EXPECT_EQ(built->todoCount, 1 + 2) << "the body's open mark and the section flow's";

    sectionMedia = {image(kImageKey)};
    built = builder.buildCurrentNode();
    EXPECT_EQ(built->introBody.value_or(""),
              QString::fromStdString(Delta::fromJsonText(cosImageStatement(node->id, kImageKey))
                                         .concat(marks)
                                         .toJsonText()));
    EXPECT_EQ(built->introBodyCosIndexes, sectionMedia);
    EXPECT_EQ(built->kind, protocol::ServerNodeKind::section);
    EXPECT_EQ(built->title, R"([{"insert":"A B\n"}])");
    EXPECT_EQ(builder.buildTitleDeltaJson(), R"([{"insert":"A B\n"}])");
    EXPECT_EQ(built->tags, QStringList{"代数"});
    EXPECT_EQ(built->childrenIds, node->childrenIds);
    EXPECT_EQ(built->id, node->id);
    EXPECT_TRUE(built->problems.isEmpty());
}

TEST_F(NodeSnapshot, AProblemNeverOpenedIsSavedFromItsStoredContent) {
    auto problem = problemNamed("stored", todoText({false, false, true}));
    // A plain text answer, not a delta. The build wraps it as a document that ends in a line feed.
    problem->content->answer = "42";
    problem->previousContentId = idOf("previous");
    const NodeSnapshotBuilder builder = builderFor(nodeWith({problem}));

    const auto built = builder.buildCurrentNode();
    // One build reports the problem exactly once, under its id without braces.
    EXPECT_EQ(accessed, QStringList{idOf("stored").toString(QUuid::WithoutBraces)});
    ASSERT_EQ(built->problems.size(), 1);
    const auto &saved = *built->problems.front();
    EXPECT_EQ(saved.content->content, problem->content->content);
    EXPECT_EQ(saved.content->answer, R"([{"insert":"42\n"}])");
    EXPECT_EQ(saved.name, "stored");
    EXPECT_EQ(saved.previousContentId, idOf("previous"));
    EXPECT_EQ(saved.contentId, idOf("stored"));
    EXPECT_TRUE(saved.needUpdate);
    EXPECT_EQ(built->todoCount, 2);
    EXPECT_TRUE(root->holds(problemEditorProvider(ProblemEditorInitArgs(args, problem))))
        << "reading created the problem's editor";
}

TEST_F(NodeSnapshot, OpenEditorsGiveStatementsAnswersAndMedia) {
    // The last argument leaves the content without an id, which is why the built contentId is
    // nullopt further down. Key and media equal those of `saved`, so the missing id alone decides
    // whether the embed is rewritten.
    auto fresh = problemNamed("fresh", imageStatement(kImageKey).c_str(), false);
    fresh->content->tempId = "temp-fresh";
    fresh->content->cosIndexes = {image(kImageKey)};
    auto saved = problemNamed("saved", QString::fromStdString(imageStatement(kImageKey)));
    saved->content->cosIndexes = {image(kImageKey)};
    const NodeSnapshotBuilder builder = builderFor(nodeWith({fresh, saved}));
    // The state is copied, but the copy still leads to the editor's own controllers, so the edits
    // below reach the documents that the builder reads.
    const auto freshEditor = openEditor(content().value()->problems[0]);
    const auto savedEditor = openEditor(content().value()->problems[1]);
    // The document has no closing line feed; the built answer has gained one.
    freshEditor.finalAnswerController->setDocument(Delta().insert("42"));
    savedEditor.controller->replaceText(0, 0, "题干", std::nullopt);

    const auto built = builder.buildCurrentNode();
    ASSERT_EQ(built->problems.size(), 2);
    EXPECT_EQ(built->problems[0]->content->content.toStdString(), imageStatement(kImageKey))
        << "a content never saved keeps its custom embeds";
    EXPECT_EQ(built->problems[0]->contentId, std::nullopt);
    EXPECT_EQ(built->problems[0]->content->answer, R"([{"insert":"42\n"}])");
    // The typed text is a new first insert before the image, so the expected text is that insert
    // followed by the image statement without its opening bracket, which substr(1) cuts off.
    EXPECT_EQ(built->problems[1]->content->content.toStdString(),
              R"([{"insert":"题干"},)" + cosImageStatement(idOf("saved"), kImageKey).substr(1));
    EXPECT_EQ(built->problems[1]->contentId, idOf("saved"));

    // Once a sync gives the fresh problem an id, its embeds become references under that id.
    auto &editor = root->notifier(problemEditorProvider(ProblemEditorInitArgs(args, fresh)));
    // The refresh is awaited, so the editor knows its new id before the next build. The builder is
    // the same one as before and still picks the id up.
    test_support::awaitTask(editor.refreshSignedMediaIfReady(idOf("given")));
    EXPECT_EQ(builder.buildCurrentNode()->problems[0]->content->content.toStdString(),
              cosImageStatement(idOf("given"), kImageKey));
}

TEST_F(NodeSnapshot, TodosOfStatementsAndFlowsWithTheSessionsDrafts) {
    auto first = problemNamed("first", todoText({false, true}));
    auto second = problemNamed("second", "");
    const auto firstRef = idOf("first").toString(QUuid::WithoutBraces);
    const auto secondRef = idOf("second").toString(QUuid::WithoutBraces);
    auto node = nodeWith({first, second});
    // The third flow belongs to a problem that this node does not have; its 50 marks would show at
    // once in the total.
    mindmap->flows = {flowWith(protocol::SolutionFlowScopeKind::problem, firstRef, 3),
                      flowWith(protocol::SolutionFlowScopeKind::problem, secondRef, 4),
                      flowWith(protocol::SolutionFlowScopeKind::problem, "elsewhere", 50)};
    const NodeSnapshotBuilder builder = builderFor(node);
    EXPECT_EQ(builder.buildCurrentNode()->todoCount, 1 + 3 + 4);

    // The drafts name only the second problem. Its 4 from the map give way to 1, while the first
    // problem's 3 still come from the map, so drafts replace flows scope by scope and not the
    // whole list.
    pushDrafts(node->id, {flowWith(protocol::SolutionFlowScopeKind::problem, secondRef, 1)});
    EXPECT_EQ(builder.buildCurrentNode()->todoCount, 1 + 3 + 1) << "the draft replaces the map's";

    const auto opened = openEditor(content().value()->problems[0]);
    // Three open marks in the editor take the place of the one in the stored statement. The open
    // mark in the final answer is left out, so the total is 7 and not 8.
    opened.controller->setDocument(todoMarks({false, false, false}));
    opened.finalAnswerController->setDocument(todoMarks({false}));
    EXPECT_EQ(builder.buildCurrentNode()->todoCount, 3 + 3 + 1)
        << "the editor's document counts; the final answer's marks never do";
}

TEST_F(NodeSnapshot, AnUnreadableStatementIsKeptUntilWrittenIn) {
    auto problem = problemNamed("unreadable", "not a document");
    const NodeSnapshotBuilder builder = builderFor(nodeWith({problem}));
    const auto opened = openEditor(content().value()->problems[0]);
    EXPECT_EQ(opened.controller->document(), Delta::emptyDocument());
    // The editor shows an empty document because the text could not be read. Saving that document
    // would wipe the statement, so an untouched editor gives back the stored text.
    EXPECT_EQ(builder.buildCurrentNode()->problems[0]->content->content, "not a document");

    // The edit goes into the empty document, whose line feed stays behind the new text. From here
    // on the editor's document replaces the unreadable text.
    opened.controller->replaceText(0, 0, "重写", std::nullopt);
    EXPECT_EQ(builder.buildCurrentNode()->problems[0]->content->content,
              R"([{"insert":"重写\n"}])");
}

TEST_F(NodeSnapshot, FailuresOfTheBuild) {
    auto kept = problemNamed("kept", "[]");
    auto removed = problemNamed("removed", "[]");
    const NodeSnapshotBuilder builder = builderFor(nodeWith({kept, removed}));
    // The builder was made while the content held two problems, and now the provider holds one.
    // Pairing them by position could save the wrong content, and the build throws instead.
    root->notifier(node_content::editContentProvider(args)).removeProblemAt(1);
    try {
        builder.buildCurrentNode();
        // Reached only if the build returned normally, which the test counts as a failure.
        ADD_FAILURE() << "no failure";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Problem content counts do not match problem data");
    }

    auto bare = std::make_shared<protocol::Problem>();
    bare->name = "bare";
    // Built by hand with a problem that has a name but no content. The node is not treated as a
    // section, so there is no section controller, and both callbacks are empty.
    const NodeSnapshotBuilder withBare(
        root, args, node_editing::ContentState{.node = args->node, .problems = {bare}}, false,
        &title, nullptr, {}, {});
    EXPECT_ANY_THROW(withBare.buildCurrentNode()) << "neither content nor editor";
}

}  // namespace
}  // namespace node_content_test
