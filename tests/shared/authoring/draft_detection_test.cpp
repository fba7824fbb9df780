/*
 * Checks when an open node editor counts as a pending draft of the map. DraftSession holds a map
 * and the stack of editors; editorSession builds an editor context whose snapshot function says
 * what the editor shows, and each test pushes such contexts and then asks a DraftDetector. The
 * answer comes from comparing the snapshot with the live node, from the child links in the
 * transaction and from the notifier's record of typing. Closing the editor of a vanished node and
 * refreshing the pending-ids provider happen on a later event loop turn, so tests call
 * processEvents before they check either.
 */
#include "app_fakes.h"
#include "edit_mindmap_session.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "protocol/features/storage/storage.h"
#include "shared/authoring/versions/draft_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace edit_mindmap_test;
using node_editing::NodeEditSessionContext;
using node_editing::NodeEditSessionStack;
using node_editing::nodeEditSessionStackProvider;
using node_editing::NodeEditTransaction;
using node_editing::SessionPtr;

namespace {

// Passed for the loaded and the unloaded problem alike, so two nodes built apart from each other
// still agree on the content id.
const QUuid contentA = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a1"));

// Builds a node over child B with one problem. Unloaded, the problem gets a null body and ends up
// without a content object, which a later test asserts; so the answer and the media are set on the
// loaded form alone.
std::shared_ptr<ServerNode> problemNode(const QString &name, bool loaded) {
    auto problem =
        problemWith(contentA, loaded ? QStringLiteral(R"([{"insert":"stem\n"}])") : QString());
    problem->name = QStringLiteral("P1");
    if (loaded) {
        problem->content->answer = QStringLiteral(R"([{"insert":"42\n"}])");
        // One complete media record, so that a row can change the address and the size while the
        // key and the content type stay equal.
        auto media = std::make_shared<protocol::CosIndex>();
        media->stringUuidKey = QStringLiteral("key");
        media->contentType = QStringLiteral("image/png");
        media->stringUrl = QStringLiteral("https://a.example/key");
        media->fileSize = 10;
        problem->content->cosIndexes = {media};
    }
    auto node = makeNode(name, {"B"}, {problem});
    node->title = QStringLiteral(R"([{"insert":"A title\n"}])");
    node->tags = QList<QString>{QStringLiteral("t1"), QStringLiteral("t2")};
    // An explicit zero, because one row clears the count and expects zero and absent to compare as
    // equal.
    node->todoCount = 0;
    return node;
}

// An open editor of `opened` that shows what `current` returns.
SessionPtr editorSession(ConstNodePtr opened, std::function<node_editing::NodePtr()> current,
                         std::shared_ptr<NodeEditTransaction> transaction = nullptr) {
    auto session = std::make_shared<NodeEditSessionContext>();
    // A null transaction becomes a new empty one, so an editor opened without the argument has no
    // child links that could make it pending.
    session->transaction = transaction ? transaction : std::make_shared<NodeEditTransaction>();
    session->node = std::move(opened);
    // Kept as a function and not as a node: the detector sees what it returns at the moment of
    // asking, so a test can change the editor after the push.
    session->currentNodeSnapshot = std::move(current);
    return session;
}

// An editing session with the node editor stack held open.
class DraftSession : public Session {
public:
    // Puts A alone in the root order. The listener captures this, so the object must stay at its
    // address while the subscription lives.
    explicit DraftSession(QList<std::shared_ptr<ServerNode>> nodes)
        : Session(makeEditSpectrum(std::move(nodes), idsOf({"A"})))
        , stackSubscription_(container()->listen(nodeEditSessionStackProvider,
                                                 [this](auto, auto &) { ++stackPublishes; })) {}

    NodeEditSessionStack &stack() { return container()->notifier(nodeEditSessionStackProvider); }
    // Gives a new detector on every call. Whatever must last from one question to the next, such
    // as the ids scheduled for clean-up, therefore has to live in the notifier.
    DraftDetector drafts() { return DraftDetector(notifier(), stack()); }
    int stackPublishes = 0;

private:
    // Declared after the counter, hence destroyed before it and before the base class that
    // supplies the container.
    state::Subscription stackSubscription_;
};

}  // namespace

// Each row builds its own map, copies the live node into an editor, changes the copy and asks the
// detector in three ways. Rows differ in the change, in whether a child link is recorded and in
// whether the node is recorded as typed in.
TEST(DraftDetection, WhatMakesAnOpenEditorPending) {
    using Edit = std::function<void(ServerNode & editor)>;
    const struct Row {
        const char *name;
        Edit edit;
        bool childLink;
        // Whether recordUserEdit runs for A before the detector is asked.
        bool userEdited;
        // The expected answer to all three questions: for this session, for any editor, and for
        // the list of ids.
        bool pending;
        Edit liveEdit = nullptr;  // of the live node, before the editor copies it
    } rows[] = {
        {"nothing changed", [](auto &) {}, false, false, false},
        {"a child link, content equal", [](auto &) {}, true, false, true},
        {"another stem",
         [](auto &n) {
             n.problems[0]->content->content = QStringLiteral(R"([{"insert":"typed\n"}])");
         },
         false, true, true},
        {"another stem, even when not recorded as typed",
         [](auto &n) {
             // A changed stem is pending without a typing record. The rows further down that
             // change the title, the tags or the problem name without that record are not: there
             // the editor counts as stale, and the map is right.
             n.problems[0]->content->content = QStringLiteral(R"([{"insert":"typed\n"}])");
         },
         false, false, true},
        {"title differing in line breaks and blanks",
         [](auto &n) { n.title = QStringLiteral(R"([{"insert":" A\ntitle\r\n"}])"); }, false, true,
         false},
        {"tags in another order",
         [](auto &n) {
             // The live node has t1, t2, so only the order differs and the sets are equal.
             n.tags = QList<QString>{QStringLiteral("t2"), QStringLiteral("t1")};
         },
         false, true, false},
        {"todo count absent", [](auto &n) { n.todoCount = std::nullopt; }, false, true, false},
        {"media address and size",
         [](auto &n) {
             auto &media = n.problems[0]->content->cosIndexes[0];
             // The address becomes a local file and the size goes from 10 to 3, yet the record is
             // the same media because its key is unchanged.
             media = media->copyWith({.stringUrl = QStringLiteral("file:///tmp/x"), .fileSize = 3});
         },
         false, true, false},
        {"a formula in the legacy and the custom form",
         [](auto &n) {
             // The custom form carries the formula as JSON text inside a string, while the live
             // node gets the plain math embed set below. The two spellings of x must compare as
             // equal.
             n.problems[0]->content->content = QStringLiteral(
                 R"([{"insert":{"custom":"{\"math\":\"x\"}"}},{"insert":"stem\n"}])");
         },
         false, true, false,
         [](auto &n) {
             n.problems[0]->content->content =
                 QStringLiteral(R"([{"insert":{"math":"x"}},{"insert":"stem\n"}])");
         }},
        {"an answer holding a formula without a template id", [](auto &) {}, false, true, false,
         [](auto &n) {
             // The edit of this row does nothing, so both sides hold this same answer. The typing
             // record alone must not turn equal content into a draft.
             n.problems[0]->content->answer =
                 QStringLiteral(R"([{"insert":{"math":"x"}},{"insert":"\n"}])");
         }},
        {"children differ only", [](auto &n) { n.childrenIds = idsOf({"Z"}); }, false, true, false},
        {"another title, typed", [](auto &n) { n.title = QStringLiteral("B title"); }, false, true,
         true},
        {"another title, stale editor", [](auto &n) { n.title = QStringLiteral("B title"); }, false,
         false, false},
        {"other tags, stale editor", [](auto &n) { n.tags = QList<QString>{}; }, false, false,
         false},
        {"another problem name, stale editor",
         [](auto &n) { n.problems[0]->name = QStringLiteral("P9"); }, false, false, false},
    };
    for (const auto &row : rows) {
        auto live = problemNode("A", true);
        // Has to run before the session is built, so that the map and the editor's copy both start
        // from the changed node.
        if (row.liveEdit)
            row.liveEdit(*live);
        DraftSession session({live, makeNode("B")});
        const auto opened = session.state().nodeById(idOf("A"));
        // The stem rows rely on this copy having its own problems and content. If it shared them
        // with the live node, the edit would change both sides and leave no difference to find.
        auto editor = opened->copyWith({});
        row.edit(*editor);
        auto transaction = std::make_shared<NodeEditTransaction>();
        // The link goes into the transaction alone and the editor's node stays equal to the live
        // one, so the pending answer of that row can come from nothing but the transaction.
        if (row.childLink)
            transaction->addChildLink(opened, session.state().nodeById(idOf("B")), 2);
        if (row.userEdited)
            session.notifier().recordUserEdit(idOf("A"));
        const auto context = editorSession(
            opened, [editor] { return editor; }, transaction);
        session.stack().push(context);

        EXPECT_EQ(session.drafts().sessionHasPendingDraft(session.state(), *context), row.pending)
            << row.name;
        // The stack holds a single editor, so the answer for any editor and the list of ids must
        // both agree with the answer for this one.
        EXPECT_EQ(session.drafts().hasPendingEditorDrafts(), row.pending) << row.name;
        EXPECT_EQ(session.drafts().pendingDraftNodeIds(),
                  row.pending ? QList<QUuid>{idOf("A")} : QList<QUuid>{})
            << row.name;
    }
}

// The editor may know more than the map: it fetched the problem's content and the map did not.
// That difference comes from loading, so it is no draft until the author types.
TEST(DraftDetection, AnEditorThatLoadedWhatTheMapHasNotLoadedIsNotPendingUntilTyped) {
    DraftSession session({problemNode("A", false), makeNode("B")});
    // Without this the test would compare two loaded nodes and prove nothing about unloaded ones.
    ASSERT_FALSE(session.state().nodeById(idOf("A"))->problems[0]->content);
    const auto opened = problemNode("A", true);  // the editor fetched the content
    auto editor = opened->copyWith({});
    // Captures the variable by reference, so assigning a new node to it below changes what the
    // already pushed context shows.
    const auto context = editorSession(opened, [&editor] { return editor; });
    session.stack().push(context);
    EXPECT_FALSE(session.drafts().sessionHasPendingDraft(session.state(), *context));

    editor = opened->copyWith({});
    editor->problems[0]->content->content = QStringLiteral(R"([{"insert":"typed\n"}])");
    // The second half has both a changed stem and a typing record; the first half had neither.
    session.notifier().recordUserEdit(idOf("A"));
    EXPECT_TRUE(session.drafts().sessionHasPendingDraft(session.state(), *context));
}

// The check itself closes nothing. It notes the node id in the notifier and leaves the closing to
// the event loop, so a caller that walks the stack never sees it change underneath.
TEST(DraftDetection, TheSessionOfANodeThatLeftTheMapIsClosedOnceOnTheNextTurn) {
    DraftSession session({makeNode("A", {"B"}), makeNode("B")});
    const auto gone = makeNode("Gone");
    const auto stale = editorSession(gone, [gone] { return gone->copyWith({}); });
    // An editor of a node still on the map, showing exactly the live node. It must survive the
    // clean-up of the other.
    const auto kept = editorSession(session.state().nodeById(idOf("B")), [&session] {
        return session.state().nodeById(idOf("B"))->copyWith({});
    });
    session.stack().push(stale);
    session.stack().push(kept);
    // Zeroed after the two pushes, so that the single publish expected below is the clean-up's.
    session.stackPublishes = 0;

    EXPECT_FALSE(session.drafts().sessionHasPendingDraft(session.state(), *stale));
    // Asks about the stale editor a second time, through another detector. The id already noted
    // must keep a second clean-up from being scheduled.
    EXPECT_TRUE(session.drafts().pendingDraftNodeIds().isEmpty()) << "asked twice before the turn";
    EXPECT_TRUE(session.notifier().scheduledCleanupNodeIds.contains(gone->id));
    EXPECT_EQ(session.stack().state().size(), 2) << "nothing closes during the check";

    QCoreApplication::processEvents();
    EXPECT_EQ(session.stack().state(), (node_editing::SessionList{kept}));
    EXPECT_EQ(session.stackPublishes, 1) << "one clean-up per node";
    // The id is taken out again once the clean-up has run, so the set does not grow with closed
    // editors.
    EXPECT_TRUE(session.notifier().scheduledCleanupNodeIds.isEmpty());
}

// A new node is not on the map until its editor confirms it: its editor stays open, holding
// what the author adds there (a child, a flow), while one whose node left the map closes.
TEST(DraftDetection, TheSessionOfANodeNewToTheMapStaysOpen) {
    DraftSession session({makeNode("A")});
    const auto fresh = makeNode("New");
    auto added = std::make_shared<NodeEditSessionContext>();
    added->transaction = std::make_shared<NodeEditTransaction>();
    added->node = fresh;
    added->currentNodeSnapshot = [fresh] { return fresh->copyWith({}); };
    // This flag is what separates the context from the stale one pushed beside it; neither of
    // their nodes is on the map.
    added->newToMap = true;
    const auto gone = makeNode("Gone");
    const auto stale = editorSession(gone, [gone] { return gone->copyWith({}); });
    session.stack().push(stale);
    session.stack().push(added);

    EXPECT_FALSE(session.drafts().sessionHasPendingDraft(session.state(), *added));
    // Walks both editors: the stale one is scheduled for closing and the new one is left alone,
    // which the next turn shows.
    EXPECT_TRUE(session.drafts().pendingDraftNodeIds().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(session.stack().state(), (node_editing::SessionList{added}));

    // Adding a child turns the new node into a pending draft although the map has no live node to
    // compare it with.
    added->transaction->addChildLink(fresh, makeNode("Child"), 1);
    EXPECT_EQ(session.drafts().pendingDraftNodeIds(), QList<QUuid>{fresh->id})
        << "its child waits for the map";
    QCoreApplication::processEvents();
    EXPECT_EQ(session.stack().state(), (node_editing::SessionList{added}));
    EXPECT_TRUE(session.notifier().scheduledCleanupNodeIds.isEmpty());
}

// A snapshot that throws leaves the detector without an answer. It then assumes a draft, since the
// opposite answer could lose what the author typed, and it logs the failure.
TEST(DraftDetection, AComparisonThatFailsKeepsTheEditorOpenAndCountsAsPending) {
    app_test::LogCapture log;
    DraftSession session({makeNode("A")});
    const auto opened = session.state().nodeById(idOf("A"));
    // The return type must be spelled out: the body only throws, so the lambda would otherwise
    // return void.
    const auto broken =
        editorSession(opened, []() -> node_editing::NodePtr { throw std::runtime_error("boom"); });
    session.stack().push(broken);

    EXPECT_TRUE(session.drafts().hasPendingEditorDrafts());
    // Stops the test here if nothing was logged, because the next check reads the first line.
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(
        log.lines()[0].startsWith(QStringLiteral("[DraftDetectionMixin.sessionHasPendingDraft]")))
        << log.lines()[0].toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(session.stack().state(), (node_editing::SessionList{broken})) << "still open";
    EXPECT_TRUE(session.notifier().scheduledCleanupNodeIds.isEmpty());
}

TEST(DraftDetection, ThePendingIdsProviderFollowsTheStackAndTheState) {
    DraftSession session({makeNode("A", {"B"}), makeNode("B")});
    const auto &container = session.container();
    // Counts the notifications of the pending-ids provider, not the reads made by the test.
    int computed = 0;
    auto subscription =
        container->listen(pendingDraftNodeIdsProvider, [&](auto, auto &) { ++computed; });
    EXPECT_TRUE(container->read(pendingDraftNodeIdsProvider).isEmpty());

    auto editedA = session.state().nodeById(idOf("A"))->copyWith({.title = QStringLiteral("A2")});
    // The title alone differs, and a title counts only with a typing record, so without this line
    // A would not be listed.
    session.notifier().recordUserEdit(idOf("A"));
    session.stack().push(
        editorSession(session.state().nodeById(idOf("A")), [editedA] { return editedA; }));
    // The editor of B shows the live node as it is, so B must not appear among the ids.
    session.stack().push(editorSession(session.state().nodeById(idOf("B")), [&session] {
        return session.state().nodeById(idOf("B"))->copyWith({});
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(container->read(pendingDraftNodeIdsProvider), QList<QUuid>{idOf("A")});

    // The map takes the editor's title: the draft is no longer pending.
    session.notifier().editContent(editedA);
    QCoreApplication::processEvents();
    EXPECT_TRUE(container->read(pendingDraftNodeIdsProvider).isEmpty());
    // One notification when A enters the list and one when it leaves. The check is a lower bound,
    // so further notifications do not fail it.
    EXPECT_GE(computed, 2);

    session.stack().popByNodeId(idOf("A"));
    session.stack().popByNodeId(idOf("B"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(container->read(pendingDraftNodeIdsProvider).isEmpty());
}

// An edit typed and undone is no draft, in whichever field the editor shows it: once the editor
// reports the change back, the map's flags and pending drafts are as before the edit, though the
// node stays recorded as typed in. Marked while the edit stands, and once only.
TEST(DraftDetection, AnEditTypedAndUndoneInAnyFieldLeavesTheMapAsItWas) {
    using Edit = std::function<void(ServerNode &)>;
    const QString body = QStringLiteral(R"([{"insert":"body\n"}])");
    const struct Row {
        const char *name;
        Edit typed;
        // What the editor shows once the author undid it; the live node's own copy by default.
        Edit undone = nullptr;
        // Changes the live node before the session is built, for rows that need another starting
        // point than problemNode gives.
        Edit liveEdit = nullptr;
    } rows[] = {
        {"title", [](auto &n) { n.title = QStringLiteral(R"([{"insert":"A titley\n"}])"); }},
        {"a tag added and removed: the empty list left is none",
         [](auto &n) { n.tags = QList<QString>{QStringLiteral("t3")}; },
         [](auto &n) { n.tags = QList<QString>{}; }, [](auto &n) { n.tags = std::nullopt; }},
        {"problem name", [](auto &n) { n.problems[0]->name = QStringLiteral("P1y"); }},
        {"statement",
         [](auto &n) {
             n.problems[0]->content->content = QStringLiteral(R"([{"insert":"stemy\n"}])");
         }},
        {"final answer, undone to its canonical form",
         [](auto &n) {
             n.problems[0]->content->answer = QStringLiteral(R"([{"insert":"42y\n"}])");
         },
         [](auto &n) {
             // The undone answer is the canonical form of the original and need not match it
             // letter by letter. It must still compare as equal, or undoing would leave the map
             // marked.
             n.problems[0]->content->answer = rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(
                 n.problems[0]->content->answer);
         }},
        {"section body", [](auto &n) { n.introBody = QStringLiteral(R"([{"insert":"bodyy\n"}])"); },
         nullptr,
         [body](auto &n) {
             // A section keeps its text in introBody, so the problems are cleared and the
             // comparison has to find the difference there.
             n.kind = protocol::ServerNodeKind::section;
             n.problems.clear();
             n.introBody = body;
         }},
    };
    const QString editor = QStringLiteral("editor-session");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto live = problemNode("A", true);
        if (row.liveEdit)
            row.liveEdit(*live);
        DraftSession session({live, makeNode("B")});
        const auto &container = session.container();
        auto subscription = container->listen(pendingDraftNodeIdsProvider, [](auto, auto &) {});
        const auto opened = session.state().nodeById(idOf("A"));
        auto shown = opened->copyWith({});
        // Hands out a copy on each call, so the detector never holds the node that the row goes on
        // changing.
        session.stack().push(editorSession(opened, [&shown] { return shown->copyWith({}); }));
        // Remembered before the edit, to be compared once the edit is undone.
        const bool synced = session.state().remoteSynced();

        session.notifier().recordUserEdit(idOf("A"));
        row.typed(*shown);
        EXPECT_TRUE(followEditorChange(*container, editor, idOf("A")));
        EXPECT_FALSE(session.state().remoteSynced());
        QCoreApplication::processEvents();
        EXPECT_EQ(container->read(pendingDraftNodeIdsProvider), QList<QUuid>{idOf("A")});
        // A local save between two reports clears the editor's dirty flag. The second report still
        // says that the edit stands, but it must not set the flag again.
        session.notifier().markLocalSaved();
        EXPECT_TRUE(followEditorChange(*container, editor, idOf("A")));
        EXPECT_FALSE(session.state().editorDirty()) << "marked once while the edit stands";

        shown = opened->copyWith({});
        if (row.undone)
            row.undone(*shown);
        // False means that nothing differs any more; the same call also withdraws the mark, as the
        // next check shows.
        EXPECT_FALSE(followEditorChange(*container, editor, idOf("A")));
        EXPECT_FALSE(session.notifier().hasEditorMark(editor));
        EXPECT_EQ(session.state().remoteSynced(), synced);
        QCoreApplication::processEvents();
        EXPECT_TRUE(container->read(pendingDraftNodeIdsProvider).isEmpty());
        // The typing record outlives the undo, so it is the comparison of content that ends the
        // draft and not a cleared record.
        EXPECT_TRUE(session.notifier().userEditedNodeIds.contains(idOf("A")));
    }
}
