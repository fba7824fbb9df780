// A node's content opened for editing against the fake server: which contents are fetched and
// from where, the build's failures, and the edits of tags, names, answers and problem tabs with
// their gate, range errors and the flow removal asked of the mind map.

#include "content_fixture.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "protocol/features/storage/storage.h"
#include "widget_test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <stdexcept>

namespace node_content_test {
namespace {

using node_content::EditContent;
using node_editing::ContentInitArgs;
using node_editing::ContentInitArgsPtr;
using node_editing::ContentState;
using node_editing::ProblemContentSource;

// The server's contents for the named problems.
QByteArray storedContents(const QStringList &names) {
    // The stems read "stored a" where the local ones read "A", so a test can tell a fetched
    // content from the one the node came with. The ids match because both sides derive them from
    // the name.
    protocol::Json list = protocol::Json::array();
    for (const auto &name : names)
        list.push_back(problemNamed(name, "stored " + name)->toJson());
    return app_test::jsonText(list);
}

// A problem without content keeps its place as "no content", so a dropped problem and one merely
// lacking content look different.
QStringList stemsOf(const ContentState &state) {
    QStringList stems;
    for (const auto &problem : state.problems)
        stems.push_back(problem->content ? problem->content->content : "no content");
    return stems;
}

// An unset name gives "-", which is what a name cleared by a blank edit looks like.
QStringList namesOf(const ContentState &state) {
    QStringList names;
    for (const auto &problem : state.problems)
        names.push_back(problem->name.value_or("-"));
    return names;
}

// What the build gave: the error's text, or the stems.
QString outcome(const state::AsyncValue<ContentState> &value) {
    // The error is held as an exception pointer, so it has to be rethrown to reach its text. A
    // state without problems gives an empty string, not "loading".
    if (value.hasError()) {
        try {
            std::rethrow_exception(value.error());
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    }
    return value.hasValue() ? stemsOf(*value.value()).join("|") : "loading";
}

class EditContentBuild : public ContentFixture {};

TEST_F(EditContentBuild, PathsAndSources) {
    // `args` is a function so that each row builds its own arguments inside the loop. `calls`
    // lists the requests of that row alone, and an empty list means the build must not ask the
    // server.
    struct BuildCase {
        const char *name;
        std::function<ContentInitArgsPtr()> args;
        bool signedIn;
        QString outcome;
        QStringList calls;
        int problemIndex;
        bool viewerEmpty;
    };
    // Only the middle problem lacks content. An outcome of "stored a|stored b|stored c" therefore
    // shows that one missing content has the whole list fetched, replacing even the stems A and C.
    const auto three = [](bool middleSaved) {
        return QList{problemNamed("a", "A"), problemNamed("b", std::nullopt, middleSaved),
                     problemNamed("c", "C")};
    };
    const std::vector<BuildCase> cases{
        {"an editor node with one problem lacking content fetches all three",
         [&] { return argsFor(nodeWith(three(true))); },
         true,
         "stored a|stored b|stored c",
         {"problem.getOwnedProblemContents"},
         0,
         false},
        {"an errata session asks the published product",
         [&] {
             return argsFor(nodeWith(three(true)), [](ContentInitArgs &args) {
                 args.contentSource = ProblemContentSource::publishedProduct(42);
             });
         },
         true,
         "stored a|stored b|stored c",
         {"problem.getProductProblemContents"},
         0,
         false},
        {"a viewer drops the problem without content",
         [&] {
             // b has a content id that could be fetched, yet a read-only viewer makes no request
             // and shows only what the node already carries.
             return argsFor(nodeWith(three(true)),
                            [](ContentInitArgs &args) { args.viewerReadonly = true; });
         },
         true,
         "A|C",
         {},
         0,
         false},
        {"a viewer of problems without content shows none",
         [&] {
             return argsFor(nodeWith({problemNamed("b", std::nullopt)}),
                            [](ContentInitArgs &args) { args.viewerReadonly = true; });
         },
         true,
         "",
         {},
         0,
         true},
        {"a viewer of a node without problems shows none",
         [&] {
             return argsFor(nodeWith({}),
                            [](ContentInitArgs &args) { args.viewerReadonly = true; });
         },
         true,
         "",
         {},
         0,
         true},
        {"an editor node without problems gets a blank one",
         [&] { return argsFor(nodeWith({})); },
         true,
         R"([{"insert":"\n"}])",
         {},
         0,
         false},
        {"a new node gets a blank problem",
         [&] { return argsFor(nullptr); },
         true,
         R"([{"insert":"\n"}])",
         {},
         0,
         false},
        {"a new node signed out",
         [&] { return argsFor(nullptr); },
         false,
         "当前未登录，无法创建空白题目",
         {},
         0,
         false},
        {"a tab beyond the list selects the last",
         [&] {
             // Two problems allow the indexes 0 and 1, so 5 is brought down to 1.
             return argsFor(nodeWith({problemNamed("a", "A"), problemNamed("c", "C")}),
                            [](ContentInitArgs &args) { args.initialProblemIndex = 5; });
         },
         true,
         "A|C",
         {},
         1,
         false},
        {"a negative tab selects the first",
         [&] {
             return argsFor(nodeWith({problemNamed("a", "A"), problemNamed("c", "C")}),
                            [](ContentInitArgs &args) { args.initialProblemIndex = -1; });
         },
         true,
         "A|C",
         {},
         0,
         false},
        {"a section keeps its problems as they are",
         [&] { return argsFor(nodeWith(three(true), protocol::ServerNodeKind::section)); },
         true,
         "A|no content|C",
         {},
         0,
         false},
        {"an owned source without its id",
         [&] {
             return argsFor(nodeWith(three(true)), [](ContentInitArgs &args) {
                 // The kind asks for an owned spectrum while its id is left empty. The build fails
                 // on that before it sends a request, hence the empty list of calls.
                 args.contentSource = ProblemContentSource{
                     node_editing::ProblemContentSourceKind::ownedSpectrum, std::nullopt, 42};
             });
         },
         true,
         "当前内容来源不提供 spectrumId",
         {},
         0,
         false},
    };
    // Both methods answer with the same contents, so the stems cannot show which source was asked;
    // the `calls` column does.
    server.replyAlways("problem", "getOwnedProblemContents",
                       {.body = storedContents({"a", "b", "c"})});
    server.replyAlways("problem", "getProductProblemContents",
                       {.body = storedContents({"a", "b", "c"})});
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The server keeps the requests of earlier rows, so this count marks where the row's own
        // begin.
        const auto before = server.requests().size();
        // The session is shared by the rows and must be set in each one, or the signed-out row
        // would affect those after it.
        if (row.signedIn)
            sessions->signIn(kUserId);
        else
            sessions->signOut();
        const auto args = row.args();
        const auto &value = open(args);
        EXPECT_EQ(outcome(value), row.outcome);
        QStringList calls = methodsCalled().mid(before);
        EXPECT_EQ(calls, row.calls);
        // The rows that expect an error have no state to look at, so the checks below do not apply
        // to them.
        if (!value.hasValue())
            continue;
        const ContentState &state = *value.value();
        EXPECT_EQ(state.problemIndex, row.problemIndex);
        EXPECT_EQ(state.viewerReadonlyEmpty, row.viewerEmpty);
        // This compares pointers: the node and the state must hold the same problem objects in the
        // same order, or an edit could show in one and not the other.
        EXPECT_EQ(state.node->problems, state.problems);
        EXPECT_EQ(state.title, state.node->title);
        // A section may keep a problem without content, which the loop below would dereference as
        // null.
        if (state.node->kind == protocol::ServerNodeKind::section)
            continue;
        for (const auto &problem : state.problems) {
            EXPECT_FALSE(problem->content->tempId.value_or("").isEmpty());
            // The answer must already be in canonical form, so canonicalising it again changes
            // nothing. The answer edits depend on this when they look for a real change.
            EXPECT_EQ(
                problem->content->answer,
                rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(problem->content->answer));
        }
    }
}

TEST_F(EditContentBuild, TheFetchSendsEveryProblemToItsSource) {
    server.replyAlways("problem", "getProductProblemContents",
                       {.body = storedContents({"a", "b"})});
    // Only b lacks content, but the request must name a as well, since the fetch covers the whole
    // list.
    const auto args = argsFor(nodeWith({problemNamed("a", "A"), problemNamed("b", std::nullopt)}),
                              [](ContentInitArgs &made) {
                                  made.contentSource = ProblemContentSource::publishedProduct(42);
                              });
    ASSERT_TRUE(open(args).hasValue());
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests()[0].body).object();
    const QString text = QString::fromUtf8(server.requests()[0].body);
    EXPECT_TRUE(text.contains("\"spectrumProductId\":42")) << text.toStdString();
    EXPECT_TRUE(text.contains(idOf("a").toString(QUuid::WithoutBraces)));
    EXPECT_TRUE(text.contains(idOf("b").toString(QUuid::WithoutBraces)));
}

TEST_F(EditContentBuild, EqualArgumentsAreSeparateKeys) {
    // Both arguments share this node and have equal fields, so only the identity of the arguments
    // object can keep the two contents apart.
    const auto node = nodeWith({problemNamed("a", "A")});
    const auto first = argsFor(node);
    const auto second = argsFor(node);
    ASSERT_TRUE(open(first).hasValue());
    ASSERT_TRUE(open(second).hasValue());
    // The node has one problem, so reading 3 back also shows that updateIndex stores the index as
    // given, unlike the initial index, which is clamped.
    notifier(first).updateIndex(3);
    EXPECT_EQ(root->read(node_content::editContentProvider(first)).value()->problemIndex, 3);
    EXPECT_EQ(root->read(node_content::editContentProvider(second)).value()->problemIndex, 0);
}

TEST_F(EditContentBuild, AFailedFetchFailsTheBuild) {
    server.replyAlways("problem", "getOwnedProblemContents", {.status = 500, .body = "{}"});
    const auto args = argsFor(nodeWith({problemNamed("b", std::nullopt)}));
    const auto &value = open(args);
    EXPECT_TRUE(value.hasError());
    EXPECT_FALSE(value.hasValue());
    // After a failed build there is no state to edit, so an edit throws instead of being ignored.
    EXPECT_THROW(notifier(args).updateIndex(0), std::exception);
}

// ---- the edits --------------------------------------------------------------------------------

class EditContentOps : public ContentFixture {
protected:
    // Opens a and b as saved problems and c as one never saved, known only by its temporary id.
    // The padding in " temp-c " is there to show that the id is trimmed when it names a scope.
    // Each call replaces `args`, so current() and edit() then refer to the content opened last.
    ContentInitArgsPtr openABC(int selected = 0) {
        auto c = problemNamed("c", "C", false);
        c->content->tempId = " temp-c ";
        args = argsFor(nodeWith({problemNamed("a", "A"), problemNamed("b", "B"), c}),
                       [selected](ContentInitArgs &made) { made.initialProblemIndex = selected; });
        EXPECT_TRUE(open(args).hasValue());
        return args;
    }
    // Reads the provider anew on each call, so it gives the state after the latest edit. Take what
    // must be compared across an edit as a copy beforehand.
    const ContentState &current() {
        return *root->read(node_content::editContentProvider(args)).value();
    }
    EditContent &edit() { return notifier(args); }
    // Counts the states published from now on.
    int published() const { return publishedCount; }
    // Call it once, after opening: the build is then not counted, and a second listener would
    // count each state twice.
    void countPublished() {
        watching.push_back(root->listen(node_content::editContentProvider(args),
                                        [this](auto, auto &) { ++publishedCount; }));
    }

    ContentInitArgsPtr args;
    int publishedCount = 0;
};

TEST_F(EditContentOps, TagsNormaliseAndIgnoreOrder) {
    openABC();
    countPublished();
    // The full-width colon becomes an ordinary one and the outer spaces go, after which the two
    // entries are the same tag and one is kept.
    edit().updateNodeTags({"题型：计算", " 题型:计算 "});
    EXPECT_EQ(current().node->tags, QStringList{"题型:计算"});
    EXPECT_EQ(current().problems.size(), 3);
    EXPECT_EQ(published(), 1);
    edit().updateNodeTags({"题型:计算"});
    EXPECT_EQ(published(), 1) << "the same tag again";
    // Adding b:1 is a real change and publishes the second state; the next call has the same tags
    // in another order and publishes nothing.
    edit().updateNodeTags({"b:1", "题型:计算"});
    edit().updateNodeTags({"题型:计算", "b:1"});
    EXPECT_EQ(published(), 2) << "another order alone";
}

TEST_F(EditContentOps, NamesAndAnswers) {
    openABC();
    countPublished();
    // The name is trimmed before it is stored.
    edit().updateProblemName(1, "  新名  ");
    EXPECT_EQ(namesOf(current()), (QStringList{"a", "新名", "c"}));
    // A name of spaces alone clears the name, rather than storing an empty one.
    edit().updateProblemName(0, "   ");
    EXPECT_EQ(namesOf(current()), (QStringList{"-", "新名", "c"}));
    // An index outside the list is ignored here, with no error and no new state, whereas removing
    // or moving such a problem throws. The count therefore stays at the two renames.
    edit().updateProblemName(7, "x");
    edit().updateProblemName(-1, "x");
    EXPECT_EQ(published(), 2);
    EXPECT_EQ(current().node->problems, current().problems);

    // A copy, because the edit below takes the answer from the state it may replace.
    const QString stored = current().problems[0]->content->answer;
    edit().updateProblemAnswer(0, stored);
    EXPECT_EQ(published(), 2) << "an answer equal after canonicalisation";
    edit().updateProblemAnswer(0, R"([{"insert":"42\n"}])");
    EXPECT_EQ(current().problems[0]->content->answer,
              rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(R"([{"insert":"42\n"}])"));
    // An empty string is stored as the canonical empty document, so a stored answer is not left as
    // empty text.
    edit().updateProblemAnswer(0, "");
    EXPECT_EQ(current().problems[0]->content->answer,
              rich_text::canonicalEmptyRestrictedFinalAnswerDeltaJson());
    // Out of range, so ignored: the count of 4 is two renames, the answer 42 and the emptied
    // answer.
    edit().updateProblemAnswer(5, "x");
    EXPECT_EQ(published(), 4);
}

// Removing before the selected problem moves the index down by one, so b stays selected when it
// goes from 1 to 0. Removing the selected one keeps the index, which then points at the next
// problem, unless it was the last: with 2 removed from three, the index becomes 1. Removing after
// it changes nothing.
TEST_F(EditContentOps, RemovalSelectsAndAsksTheMindmapToDropTheFlow) {
    struct RemoveCase {
        const char *name;
        int selected, removed;
        QStringList left;
        int selectedAfter;
        QStringList removals;
    };
    // A saved problem's flow is named by its content id, an unsaved one's by its trimmed temporary
    // id, here "temp-c".
    const QString node = idOf("node").toString(QUuid::WithoutBraces);
    const std::vector<RemoveCase> cases{
        {"before the selected",
         1,
         0,
         {"b", "c"},
         0,
         {node + "/" + idOf("a").toString(QUuid::WithoutBraces)}},
        {"the selected last", 2, 2, {"a", "b"}, 1, {node + "/temp-c"}},
        {"the selected middle",
         1,
         1,
         {"a", "c"},
         1,
         {node + "/" + idOf("b").toString(QUuid::WithoutBraces)}},
        {"after the selected", 0, 2, {"a", "b"}, 0, {node + "/temp-c"}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The mind map outlives the row, so its record is cleared to leave only this row's
        // removals.
        mindmap->removals.clear();
        openABC(row.selected);
        edit().removeProblemAt(row.removed);
        EXPECT_EQ(namesOf(current()), row.left);
        EXPECT_EQ(current().problemIndex, row.selectedAfter);
        EXPECT_EQ(current().node->problems, current().problems);
        EXPECT_EQ(mindmap->removals, row.removals);
    }
}

TEST_F(EditContentOps, RemovalGuards) {
    openABC();
    mindmap->removals.clear();
    try {
        edit().removeProblemAt(5);
        ADD_FAILURE() << "no range error";
    } catch (const std::out_of_range &error) {
        // The message begins with the parameter's name, which tells this error from one raised by
        // a container.
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("index:")) << error.what();
    }
    EXPECT_THROW(edit().removeProblemAt(-1), std::out_of_range);

    // A blank temporary id is not empty, so it stays; without a content id it names no scope.
    auto bare = problemNamed("bare", "B", false);
    bare->content->tempId = "   ";
    // Replacing `args` points current() and edit() at the new content; the one from openABC is no
    // longer used.
    args = argsFor(nodeWith({bare, problemNamed("a", "A")}));
    ASSERT_TRUE(open(args).hasValue());
    EXPECT_EQ(current().problems[0]->content->tempId, "   ");
    // The problem goes, but with neither a content id nor a usable temporary id there is no flow
    // to name, so the mind map is not asked.
    edit().removeProblemAt(0);
    EXPECT_TRUE(mindmap->removals.isEmpty());
    // One problem is left, and removing it does nothing: no error, no flow removal, and the editor
    // keeps a problem to show.
    edit().removeProblemAt(0);
    EXPECT_EQ(namesOf(current()), QStringList{"a"}) << "the last problem stays";
    EXPECT_TRUE(mindmap->removals.isEmpty());
}

TEST_F(EditContentOps, MovesAndAdds) {
    openABC();
    // A target past the end is clamped to the last place, 2. The selected problem was a, and the
    // index follows it there.
    edit().moveProblem(0, 10);
    EXPECT_EQ(namesOf(current()), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(current().problemIndex, 2);
    countPublished();
    // Moving a problem onto its own place publishes no state.
    edit().moveProblem(1, 1);
    EXPECT_EQ(published(), 0);
    try {
        // Unlike the target, the source index is not clamped: a negative one throws, and the
        // message starts with "fromIndex:".
        edit().moveProblem(-1, 0);
        ADD_FAILURE() << "no range error";
    } catch (const std::out_of_range &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("fromIndex:")) << error.what();
    }
    // The new problem goes to the end and becomes the selected one. It is marked needUpdate and
    // belongs to the signed-in user.
    edit().addProblem();
    EXPECT_EQ(current().problems.size(), 4);
    EXPECT_EQ(current().problemIndex, 3);
    EXPECT_TRUE(current().problems[3]->needUpdate);
    EXPECT_EQ(current().problems[3]->content->authUserId, kUserId);
    EXPECT_EQ(current().node->problems, current().problems);

    // A blank problem needs a user id, so adding one signed out throws, with the same message as
    // building a new node signed out.
    sessions->signOut();
    try {
        edit().addProblem();
        ADD_FAILURE() << "a blank problem signed out";
    } catch (const state::StateError &error) {
        EXPECT_STREQ(error.what(), "当前未登录，无法创建空白题目");
    }
}

TEST_F(EditContentOps, AnErrataSessionNeitherAddsRemovesNorMoves) {
    openABC();
    // Set after opening, so the permission has to be asked at each edit and not remembered from
    // the build.
    mindmap->allow = false;
    countPublished();
    edit().addProblem();
    edit().removeProblemAt(0);
    // The permission is checked before the range: 99 here and -1 below would throw if editing were
    // allowed, but now return quietly.
    edit().removeProblemAt(99);
    edit().moveProblem(0, 2);
    edit().moveProblem(-1, 2);
    EXPECT_EQ(published(), 0);
    EXPECT_EQ(namesOf(current()), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(mindmap->removals.isEmpty());
}

TEST_F(EditContentOps, SavedForms) {
    openABC();
    edit().updateNodeTags({"t:1"});
    QList<std::shared_ptr<protocol::ProblemContent>> contents;
    // Copies stand in for the contents an editor hands over on saving, separate from those in the
    // state.
    for (const auto &problem : current().problems)
        contents.push_back(std::make_shared<protocol::ProblemContent>(*problem->content));
    // The title, the to-do count and the contents come from the caller, while the tags and the
    // problems' names come from the edited state.
    auto node = edit().buildUpdatedNode("[]", 3, contents);
    EXPECT_EQ(node->title, "[]");
    EXPECT_EQ(node->todoCount, 3);
    EXPECT_EQ(node->tags, QStringList{"t:1"});
    ASSERT_EQ(node->problems.size(), 3);
    EXPECT_EQ(node->problems[0]->contentId, idOf("a"));
    EXPECT_FALSE(node->problems[2]->contentId) << "a content never saved";
    EXPECT_EQ(node->problems[1]->name, "b");
    // Even the problems not edited since opening are marked needUpdate in the saved form.
    for (const auto &problem : node->problems)
        EXPECT_TRUE(problem->needUpdate);

    // Contents are matched to problems by position, so two contents for three problems must be
    // refused rather than leave one problem without its own.
    contents.removeLast();
    try {
        edit().buildUpdatedNode("[]", 0, contents);
        ADD_FAILURE() << "mismatched counts";
    } catch (const state::StateError &error) {
        EXPECT_STREQ(error.what(), "Problem content counts do not match problem data");
    }

    auto media = std::make_shared<protocol::CosIndex>();
    // The open node is of the problem kind with three problems; the section form changes the kind
    // and drops them, but keeps the edited tags.
    const auto section = edit().buildUpdatedSectionNode({media}, "body", "[]", 2);
    EXPECT_EQ(section->kind, protocol::ServerNodeKind::section);
    EXPECT_TRUE(section->problems.isEmpty());
    EXPECT_EQ(section->introBody, "body");
    ASSERT_TRUE(section->introBodyCosIndexes);
    EXPECT_EQ(section->introBodyCosIndexes->size(), 1);
    EXPECT_EQ(section->todoCount, 2);
    EXPECT_EQ(section->tags, QStringList{"t:1"});
}

}  // namespace
}  // namespace node_content_test
