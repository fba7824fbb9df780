// The snapshot contents of a node: which contents each of the three versions shows, which
// calls fetch them (at most one per version), the placeholders with the signed-in user's id,
// failures, and the family's keys, against the fake server.

#include "app_fakes.h"
#include "edit_mindmap_session.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lock_test_support.h"
#include "protocol/client/client.h"
#include "services/core/core_providers.h"
#include "services/session/session_manager.h"
#include "shared/authoring/versions/snapshot_content_notifier.h"
#include "support/await_task.h"
#include "widget_test_helpers.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace edit_mindmap_test {
namespace {

using protocol::Problem;
using protocol::ProblemContent;
using test_support::FakeServer;
using test_support::waitUntil;

// SetUp signs this user in, and describe expects the same id as the author of a placeholder, so a
// placeholder made for anyone else reads as broken.
const QUuid kUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));

// Builds one problem of the editor. An absent argument leaves its field unset, which is how a case
// says "never synchronised" or "text not loaded". Ids go through idOf, so the same short name
// gives the same id here, in the stored replies and in the expectations.
std::shared_ptr<Problem> problem(const QString &name, std::optional<QString> contentId,
                                 std::optional<QString> previousContentId,
                                 std::optional<QString> localStem, bool needUpdate = false) {
    auto made = std::make_shared<Problem>();
    made->name = name;
    if (contentId)
        made->contentId = idOf(*contentId);
    if (previousContentId)
        made->previousContentId = idOf(*previousContentId);
    // Local content carries a tempId but no content id of its own. Without a local stem the
    // content pointer stays null, and the current version then has to fetch.
    if (localStem) {
        made->content = std::make_shared<ProblemContent>();
        made->content->content = *localStem;
        made->content->tempId = QStringLiteral("local-") + name;
    }
    made->needUpdate = needUpdate;
    return made;
}

// The contents the server holds, by content id name.
QByteArray storedContents(const QStringList &names) {
    protocol::Json list = protocol::Json::array();
    // The reply built here is the same whatever a call asks for. With c1 and p1 held, a call for
    // p1 alone still gets c1 first, so contents matched by position instead of by id would show
    // "stored c1" where "stored p1" is expected.
    for (const auto &name : names) {
        auto stored = std::make_shared<Problem>();
        stored->contentId = idOf(name);
        stored->content = std::make_shared<ProblemContent>();
        stored->content->id = idOf(name);
        stored->content->content = QStringLiteral("stored ") + name;
        list.push_back(stored->toJson());
    }
    return app_test::jsonText(list);
}

// One problem of a version as a short text: "stored c1", the local stem, or "placeholder"
// (checked whole: no content id, the empty document, the canonical answer, a fresh tempId and
// the user's id); name, ids and needUpdate follow.
QString describe(const Problem &shown) {
    QString what;
    if (!shown.content) {
        what = QStringLiteral("no content");
    } else if (!shown.contentId &&
               shown.content->content == QStringLiteral(R"([{"insert":"\n"}])")) {
        // The tempId is tested for presence before it is read. Text that is no UUID parses to a
        // null id, whose version is not Random, so a tempId such as "local-二" fails this check.
        const bool whole =
            shown.content->answer == rich_text::canonicalEmptyRestrictedFinalAnswerDeltaJson() &&
            shown.content->cosIndexes.isEmpty() && shown.content->authUserId == kUserId &&
            shown.content->tempId &&
            QUuid::fromString(*shown.content->tempId).version() == QUuid::Random;
        // A placeholder with one wrong field gets a text of its own, so the comparison fails with
        // a readable word instead of passing on the empty document alone.
        what = whole ? QStringLiteral("placeholder") : QStringLiteral("broken placeholder");
    } else {
        what = shown.content->content;
    }
    const auto idName = [](const std::optional<QUuid> &id) -> QString {
        if (!id)
            return QStringLiteral("-");
        // Only these four names are known. An id outside them shows as "?", so a case that uses a
        // new name must add it here and in askedFor.
        for (const char *name : {"c1", "c3", "p1", "p2"})
            if (*id == idOf(QString::fromLatin1(name)))
                return QString::fromLatin1(name);
        return QStringLiteral("?");
    };
    // For example, the problem 一 shown with its old contents reads "一 stored p1 p1/p1 needUpdate":
    // name, text, content id, slash, previous content id, flag. The arguments are filled in one
    // pass, so a percent sign in a stem is not taken for a place marker.
    return QStringLiteral("%1 %2 %3/%4%5")
        .arg(shown.name.value_or(QString()), what, idName(shown.contentId),
             idName(shown.previousContentId), shown.needUpdate ? " needUpdate" : "");
}

QStringList describe(const std::shared_ptr<const ServerNode> &node) {
    QStringList lines;
    for (const auto &shown : node->problems)
        lines.push_back(describe(*shown));
    return lines;
}

// The content ids a call asked for, by name.
QStringList askedFor(const QJsonObject &call) {
    // Repeated ids are kept, in the order sent, so two problems sharing p1 give p1 twice. An id
    // that is missing or not among the four names is left out, which shows as a shorter list.
    QStringList names;
    // The arguments are read from an "arguments" object if there is one, otherwise from the top
    // level of the body.
    const QJsonObject args =
        call.value("arguments").isObject() ? call.value("arguments").toObject() : call;
    for (const auto &entry : args.value("problems").toArray()) {
        // A problem may stand directly in the list or be wrapped in a "data" object; the contentId
        // key tells which.
        const QJsonObject asked = entry.toObject().contains("contentId")
                                      ? entry.toObject()
                                      : entry.toObject().value("data").toObject();
        const QUuid id = QUuid::fromString(asked.value("contentId").toString());
        for (const char *name : {"c1", "c3", "p1", "p2"})
            if (id == idOf(QString::fromLatin1(name)))
                names.push_back(QString::fromLatin1(name));
    }
    return names;
}

class SnapshotContents : public ::testing::Test {
protected:
    void SetUp() override {
        client = clientOn(server.url());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        sessions->signIn(kUserId);
        // The overrides put the test's client and sign-in state under the notifier, so a test can
        // sign out through sessions and the build sees it.
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
        });
        // The server knows c1 and p1 but neither c3 nor p2, which the cases use as ids it does not
        // return.
        server.replyAlways("problem", "getOwnedProblemContents",
                           {.body = storedContents({"c1", "p1"})});
    }

    // Watches the key until its build ends.
    const state::AsyncValue<SnapshotContentState> &open(const SnapshotContentArgs &args) {
        // The listener does nothing with the values; its subscription holds the entry while the
        // build runs and the test reads the result.
        watching = root->listen(snapshotContentProvider(args), [](auto, auto &) {});
        EXPECT_TRUE(
            waitUntil([&] { return !root->read(snapshotContentProvider(args)).isLoading(); }));
        return root->read(snapshotContentProvider(args));
    }
    // Other methods are skipped, and the calls come in order of arrival. A version that fetches
    // nothing leaves no entry, so the position in this list is not the position of the version.
    QList<QStringList> calls() const {
        QList<QStringList> asked;
        const auto &sent = server.requests();
        for (auto i = since; i < sent.size(); ++i)
            if (sent[i].method == QStringLiteral("getOwnedProblemContents"))
                asked.push_back(askedFor(QJsonDocument::fromJson(sent[i].body).object()));
        return asked;
    }
    // The spectrum id 7 is also the one expected in the request bodies and in the provider's name.
    static SnapshotContentArgs keyOf(std::shared_ptr<ServerNode> node, bool dirty = false) {
        return {std::move(node), 7, dirty};
    }

    // Members are destroyed in reverse order: the subscription goes before the container, and the
    // container before the sessions, client and server it uses. Keep that order when adding one.
    FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::shared_ptr<state::Container> root;
    state::Subscription watching;
    qsizetype since = 0;  // calls() counts the requests from here
};

struct VersionCase {
    const char *name;
    // A function rather than a list, so each call makes fresh problems. The test compares the
    // node's problems after the build with a set no build has touched.
    std::function<QList<std::shared_ptr<Problem>>()> problems;
    QStringList previous, synced, current;
    QList<QStringList> calls;  // in the order previous, synced, current
};

TEST_F(SnapshotContents, EachVersionShowsItsContentsWithAtMostOneCall) {
    // The previous version shows the contents under the previous id, which then stands in both
    // places (p1/p1). The synced one shows those under the current id and ignores local text; the
    // current one prefers local text and fetches only without it. Hence the first row has two
    // calls, p1 and c1, and the fourth three. Contents the server does not return become a
    // placeholder and the content id is dropped: c3 reads "-".
    const std::vector<VersionCase> cases{
        {"local contents with ids",
         [] { return QList{problem("一", "c1", "p1", "local 一", true)}; },
         {"一 stored p1 p1/p1 needUpdate"},
         {"一 stored c1 c1/p1 needUpdate"},
         {"一 local 一 c1/p1 needUpdate"},
         {{"p1"}, {"c1"}}},
        {"never synchronised",
         [] { return QList{problem("二", {}, {}, "local 二")}; },
         {"二 placeholder -/-"},
         {"二 placeholder -/-"},
         {"二 local 二 -/-"},
         {}},
        {"a content id the server does not return",
         [] { return QList{problem("三", "c3", {}, {})}; },
         {"三 placeholder -/-"},
         {"三 placeholder -/-"},
         {"三 placeholder -/-"},
         {{"c3"}, {"c3"}}},
        {"a previous content the server does not return",
         [] { return QList{problem("四", "c1", "p2", {})}; },
         {"四 placeholder -/p2"},
         {"四 stored c1 c1/p2"},
         {"四 stored c1 c1/p2"},
         {{"p2"}, {"c1"}, {"c1"}}},
        {"several problems, one call per version",
         [] {
             // 二 has no ids and so appears in no call. 一 and 三 share p1, which is asked for twice
             // in one call. In the synced and current versions 三 loses c3 but keeps its previous
             // id, hence "-/p1".
             return QList{problem("一", "c1", "p1", {}), problem("二", {}, {}, "local 二"),
                          problem("三", "c3", "p1", {})};
         },
         {"一 stored p1 p1/p1", "二 placeholder -/-", "三 stored p1 p1/p1"},
         {"一 stored c1 c1/p1", "二 placeholder -/-", "三 placeholder -/p1"},
         {"一 stored c1 c1/p1", "二 local 二 -/-", "三 placeholder -/p1"},
         {{"p1", "p1"}, {"c1", "c3"}, {"c1", "c3"}}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Leaves the calls of earlier rows out of this row's count.
        since = server.requests().size();
        // The row's name gives the node its id, and keys compare by node id, so each row gets a
        // key and a build of its own.
        auto node = makeNode(QString::fromLatin1(row.name), {}, row.problems());
        node->introBody = QStringLiteral("intro");
        const auto &built = open(keyOf(node));
        ASSERT_TRUE(built.hasValue());
        const SnapshotContentState &versions = *built.value();
        EXPECT_EQ(describe(versions.previous), row.previous);
        EXPECT_EQ(describe(versions.synced), row.synced);
        EXPECT_EQ(describe(versions.current), row.current);
        EXPECT_EQ(calls(), row.calls);
        for (const auto &version : {versions.previous, versions.synced, versions.current}) {
            EXPECT_NE(version, node) << "a copy, never the editor's node";
            EXPECT_EQ(version->id, node->id);
            EXPECT_EQ(version->title, node->title);
            EXPECT_EQ(version->introBody, node->introBody);
        }
        // Only the first problem is checked, and only for whether it has content: a fetch that
        // filled in the editor's own problem would turn null into non-null here.
        EXPECT_EQ(node->problems[0]->content != nullptr, row.problems()[0]->content != nullptr)
            << "the editor's problems are left as they were";
        // Closing and then running the event loop lets the entry go before the next row opens its
        // own.
        watching.close();
        QCoreApplication::processEvents();
    }
}

TEST_F(SnapshotContents, ASectionNodeGivesThreeEqualVersionsWithoutACall) {
    auto node = makeNode("section");
    node->kind = protocol::ServerNodeKind::section;
    const auto &built = open(keyOf(node));
    ASSERT_TRUE(built.hasValue());
    // The versions are compared by their JSON, since they may be separate objects with equal
    // contents.
    for (const auto &version : {built.value()->previous, built.value()->synced})
        EXPECT_EQ(version->toJson(), built.value()->current->toJson());
    EXPECT_EQ(built.value()->current->toJson(), node->toJson());
    // Stronger than checking calls(): no request of whatever method may be sent.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SnapshotContents, AFailedCallOrAMissingSignInFailsTheBuild) {
    struct FailureCase {
        const char *name;
        FakeServer::Reply reply;
        bool signedIn;
        QString message;  // part of the error's text
    };
    // The connection reset has an empty message, which every text contains, so that row checks
    // only that the build fails. In the last row the server answers well, so the missing sign-in
    // is the one cause left.
    const std::vector<FailureCase> cases{
        {"server exception",
         {.status = 500, .body = serverException("无权访问", "InvalidOperationError")},
         true,
         "无权访问"},
        {"connection reset", faultReply(NetworkFault::reset), true, ""},
        {"no sign-in for a placeholder",
         {.body = storedContents({"c1", "p1"})},
         false,
         "当前未登录"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Replaces the fixture's reply for this method until the next row sets its own.
        server.replyAlways("problem", "getOwnedProblemContents", row.reply);
        if (row.signedIn)
            sessions->signIn(kUserId);
        else
            sessions->signOut();
        // 一 makes the build call the server; 二 has no content id, so its previous and synced
        // versions need a placeholder and with it the user's id.
        auto node = makeNode(QString::fromLatin1(row.name), {},
                             {problem("一", "c1", "p1", {}), problem("二", {}, {}, "local")});
        const auto &built = open(keyOf(node));
        ASSERT_TRUE(built.hasError());
        EXPECT_FALSE(built.hasValue());
        try {
            std::rethrow_exception(built.error());
        } catch (const std::exception &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(row.message)) << error.what();
        }
        watching.close();
        QCoreApplication::processEvents();
    }
}

TEST_F(SnapshotContents, NoSignInIsNeededWhenNoPlaceholderIs) {
    sessions->signOut();
    // Both ids are held by the server and the current version has local text, so no version needs
    // a placeholder.
    const auto &built = open(keyOf(makeNode("A", {}, {problem("一", "c1", "p1", "local")})));
    ASSERT_TRUE(built.hasValue());
    EXPECT_EQ(describe(built.value()->current), QStringList{"一 local c1/p1"});
}

TEST_F(SnapshotContents, KeysAreEqualByNodeIdSpectrumAndDirtyFlag) {
    const auto node = makeNode("A", {}, {problem("一", "c1", "p1", {})});
    const auto sameIdOtherObject = makeNode("A");
    // The two objects differ in title and problems, which shows that neither takes part in the
    // key.
    sameIdOtherObject->title = QStringLiteral("renamed");
    struct KeyCase {
        const char *name;
        SnapshotContentArgs other;
        bool equal;
    };
    const SnapshotContentArgs key = keyOf(node);
    const std::vector<KeyCase> cases{
        {"same node", keyOf(node), true},
        {"another object with the same id", keyOf(sameIdOtherObject), true},
        {"another node", keyOf(makeNode("B")), false},
        {"another spectrum", {node, 8, false}, false},
        {"dirty", keyOf(node, true), false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(key == row.other, row.equal);
        // Compares addresses: equal keys must lead to the very same provider object, not just to
        // an equal one.
        EXPECT_EQ(&snapshotContentProvider(key) == &snapshotContentProvider(row.other), row.equal);
        // Equal keys must hash alike for lookups to work. Unequal keys may collide, so their
        // hashes are not compared.
        if (row.equal) {
            EXPECT_EQ(std::hash<SnapshotContentArgs>{}(key),
                      std::hash<SnapshotContentArgs>{}(row.other));
        }
    }
    EXPECT_EQ(snapshotContentProvider(keyOf(node, true)).name(),
              "snapshotContentProvider(SnapshotContentArgs(nodeId: " +
                  idOf("A").toString(QUuid::WithoutBraces).toStdString() +
                  ", spectrumId: 7, dirty: true))");
}

TEST_F(SnapshotContents, ANewDirtyFlagOrAReopenedPageBuildsAnew) {
    const auto node = makeNode("A", {}, {problem("一", "c1", "p1", "local")});
    ASSERT_TRUE(open(keyOf(node)).hasValue());
    // One call for p1 and one for c1; the current version uses the local text. The start of the
    // count never moves in this test, so the totals run 2, 4, 6.
    EXPECT_EQ(calls().size(), 2);
    ASSERT_TRUE(open(keyOf(node, true)).hasValue());
    EXPECT_EQ(calls().size(), 4) << "another dirty flag is another entry";
    watching.close();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Another object with the same id and dirty flag, so its key equals the closed one. Had the
    // entry been kept, the count would stay at 4 and the stem would still read "local".
    const auto edited = makeNode("A", {}, {problem("一", "c1", "p1", "edited")});
    const auto &reopened = open(keyOf(edited, true));
    ASSERT_TRUE(reopened.hasValue());
    EXPECT_EQ(calls().size(), 6) << "nothing is kept once the page closed";
    EXPECT_EQ(describe(reopened.value()->current), QStringList{"一 edited c1/p1"})
        << "built from the node given when opened again";
}

TEST_F(SnapshotContents, TheContentsRequestIsSentByteForByte) {
    auto node = makeNode("A", {}, {problem("一", "c1", "p1", "local", true)});
    ASSERT_TRUE(open(keyOf(node)).hasValue());
    const auto sent = server.requests();
    // The current version has local text and sends nothing. The check must stop the test on
    // failure, because both entries are read by index below.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].verb, "POST");
    EXPECT_EQ(sent[1].path, "/problem");
    const auto id = [](const char *name) {
        return idOf(QString::fromLatin1(name)).toString(QUuid::WithoutBraces).toUtf8();
    };
    // The previous version asks by the old content id; the synced one by the current id,
    // without the local content.
    EXPECT_EQ(sent[0].body, R"({"problems":[{"__className__":"Problem","name":"一","contentId":")" +
                                id("p1") + R"(","previousContentId":")" + id("p1") +
                                R"(","needUpdate":true}],"spectrumId":7,)"
                                R"("method":"getOwnedProblemContents"})");
    EXPECT_EQ(sent[1].body, R"({"problems":[{"__className__":"Problem","name":"一","contentId":")" +
                                id("c1") + R"(","previousContentId":")" + id("p1") +
                                R"(","needUpdate":true}],"spectrumId":7,)"
                                R"("method":"getOwnedProblemContents"})");
}

}  // namespace
}  // namespace edit_mindmap_test
