/*
 * Builds one small spectrum in memory, turns it into the JSON replies of a fake server and runs a
 * presentation session against them through a real client. The builders make fresh objects on each
 * call, so a test can alter one result without touching another. Flows are tied to nodes and
 * problems only by the text of an id, so the ids, the spectrum and the canned replies have to
 * agree with one another. A test first calls load(), which subscribes to the session and waits for
 * loading to end, then acts on the session and reads its current state. Bookmark saves run apart
 * from the actions that cause them and have to be waited for separately.
 */
#pragma once

// A spectrum to present, served by the fake server: a section root with a flow of its own, a
// problem node whose two problems come without content (one by content id, one known only by its
// temporary id once fetched), a problem node whose problem already carries content, and one
// whose problem has neither id. The session of spectrum 5 runs in a root scope over it.

#include "app_fakes.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"
#include "services/core/core_providers.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/presentation_state/presentation.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace presentation_test {

using presentation_state::NodePtr;
using presentation_state::Presentation;
using presentation_state::PresentationState;
using presentation_state::ProblemPtr;

// Fixed ids keep request bodies predictable. Their last two characters differ and serve as node
// titles, here "01".
inline const QUuid sectionId{QStringLiteral("{00000000-0000-4000-8000-000000000001}")};
inline const QUuid freshId{QStringLiteral("{00000000-0000-4000-8000-000000000002}")};
inline const QUuid filledId{QStringLiteral("{00000000-0000-4000-8000-000000000003}")};
inline const QUuid bareId{QStringLiteral("{00000000-0000-4000-8000-000000000004}")};
// Ids of problem contents, not of nodes. In their text form they are also what the problem flows
// refer to.
inline const QUuid contentA{QStringLiteral("{00000000-0000-4000-8000-0000000000a1}")};
inline const QUuid contentB{QStringLiteral("{00000000-0000-4000-8000-0000000000b1}")};
inline const QUuid owner{QStringLiteral("{00000000-0000-4000-8000-0000000000ff}")};
inline constexpr std::int64_t spectrumId = 5;

// The two ids are independent, so content can have either one or neither, and flows can be looked
// up in each of these cases.
inline std::shared_ptr<protocol::ProblemContent> content(std::optional<QUuid> id,
                                                         std::optional<QString> tempId) {
    auto made = std::make_shared<protocol::ProblemContent>();
    made->id = id;
    made->content = QStringLiteral("[{\"insert\":\"stem\\n\"}]");
    made->answer = QStringLiteral("[{\"insert\":\"answer\\n\"}]");
    made->tempId = std::move(tempId);
    made->authUserId = owner;
    return made;
}

// Without the last argument the problem has no content, which is what makes opening its node
// fetch. A content id may be present even so.
inline ProblemPtr problem(const QString &name, std::optional<QUuid> contentId,
                          std::shared_ptr<protocol::ProblemContent> filled = nullptr) {
    auto made = std::make_shared<protocol::Problem>();
    made->name = name;
    made->contentId = contentId;
    made->content = std::move(filled);
    return made;
}

inline NodePtr node(const QUuid &id, protocol::ServerNodeKind kind, QList<ProblemPtr> problems,
                    QList<QUuid> children = {}) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = id;
    made->kind = kind;
    made->title = id.toString(QUuid::WithoutBraces).right(2);
    made->problems = std::move(problems);
    made->childrenIds = std::move(children);
    return made;
}

// A flow of `steps` main segments in a chain; with `withMerge` a content-free merge segment sits
// between the first two, which the reveal skips.
inline std::shared_ptr<protocol::SolutionFlow> flow(protocol::SolutionFlowScopeKind kind,
                                                    const QString &scopeRef, int steps,
                                                    bool withMerge = false) {
    // With two steps and the merge the chain is main, merge, main: three segments and two edges,
    // of which only the two main ones count as steps.
    auto made = std::make_shared<protocol::SolutionFlow>();
    made->scopeKind = kind;
    made->scopeRefId = scopeRef;
    QList<std::shared_ptr<protocol::SolutionSegment>> chain;
    for (int i = 0; i < steps; ++i) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->role = protocol::SolutionSegmentRole::main;
        segment->outputDelta = QStringLiteral("[{\"insert\":\"step %1\\n\"}]").arg(i);
        chain.append(segment);
        // Added once, after the first step. It gets no output, and that is what keeps it out of
        // the reveal.
        if (withMerge && i == 0) {
            auto merge = std::make_shared<protocol::SolutionSegment>();
            merge->role = protocol::SolutionSegmentRole::merge;
            chain.append(merge);
        }
    }
    // Links each segment to the next. Writing i + 1 < size() leaves a chain of one segment without
    // edges, as in the flow with a single step.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = chain[i]->id;
        edge->toSegmentId = chain[i + 1]->id;
        edge->edgeType = protocol::SolutionSegmentEdgeType::next;
        made->edges.append(edge);
    }
    made->segments = chain;
    return made;
}

// The form without braces, in which flows name the section or the content they belong to.
inline QString idText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// The node whose problems lack content, as the spectrum lists it.
inline NodePtr freshNode() {
    // The first problem has a content id to fetch by, the second has no id at all yet; neither has
    // content.
    return node(freshId, protocol::ServerNodeKind::problem,
                {problem(QStringLiteral("甲"), contentA), problem(QStringLiteral("乙"), {})});
}

inline std::shared_ptr<protocol::EditSpectrum> editSpectrum() {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = spectrumId;
    spectrum->spectrumName = QStringLiteral("函数与导数");
    // The order matters to the tests: the fresh node is at index 1, where its fetched version must
    // appear. The last node's temporary id is only blanks, so nothing is left to look a flow up by
    // once it is trimmed.
    spectrum->nodes = {
        node(sectionId, protocol::ServerNodeKind::section, {}, {freshId, filledId, bareId}),
        freshNode(),
        node(filledId, protocol::ServerNodeKind::problem,
             {problem(QStringLiteral("丙"), contentB, content(contentB, {}))}),
        node(bareId, protocol::ServerNodeKind::problem,
             {problem(QStringLiteral("丁"), {}, content({}, QStringLiteral("  ")))}),
    };
    // Only the section is a root; the three problem nodes are reached as its children.
    spectrum->rootNodeOrder = {sectionId};
    // The step counts 2, 4, 3 and 1 all differ, so the total shown tells which flow was picked.
    // The flow of "t-2" matches no problem as listed, only one that the fetch brings.
    spectrum->solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{
        flow(protocol::SolutionFlowScopeKind::problem, idText(contentA), 2, true),
        flow(protocol::SolutionFlowScopeKind::problem, QStringLiteral("t-2"), 4),
        flow(protocol::SolutionFlowScopeKind::section, idText(sectionId), 3),
        flow(protocol::SolutionFlowScopeKind::problem, idText(contentB), 1),
    };
    auto made = std::make_shared<protocol::EditSpectrum>();
    made->spectrumId = spectrumId;
    made->spectrum = spectrum;
    made->ownerId = owner;
    return made;
}

// The server's answer for the fresh node: both problems filled, the second known by its
// temporary id " t-2 " (trimmed to find its flow).
inline QByteArray filledContentsJson() {
    // The reply lists both problems in the order of the node, since it replaces the whole list.
    protocol::Json list = protocol::Json::array();
    list.push_back(problem(QStringLiteral("甲"), contentA, content(contentA, {}))->toJson());
    list.push_back(
        problem(QStringLiteral("乙"), {}, content({}, QStringLiteral(" t-2 ")))->toJson());
    return app_test::jsonText(list);
}

inline QByteArray bookmarkJson(const QUuid &nodeId) {
    protocol::LectureBookmark bookmark;
    bookmark.authorId = owner;
    bookmark.spectrumId = spectrumId;
    bookmark.nodeId = nodeId;
    bookmark.updatedAt = protocol::Timestamp::fromMillisecondsSinceEpoch(0);
    return app_test::jsonText(bookmark.toJson());
}

class PresentationFixture : public ::testing::Test {
protected:
    // The replies are set before a test can start the session. A test that needs another answer
    // calls replyAlways again for the same method, and the newer reply then applies.
    PresentationFixture() {
        server.replyAlways("spectrum", "findEditSpectrumNodes",
                           {.body = app_test::jsonText(editSpectrum()->toJson())});
        server.replyAlways("lectureBookmark", "getBookmark", {.body = bookmarkJson(filledId)});
        server.replyAlways("lectureBookmark", "setBookmark", {.body = "null"});
        server.replyAlways("problem", "getOwnedProblemContents", {.body = filledContentsJson()});
    }
    // The subscription goes first, then the container with its sessions. Draining runs what is
    // still queued while the server and the client exist, as members are destroyed only after
    // this.
    void TearDown() override {
        watch = {};
        root->dispose();
        test_support::drainEvents();
    }

    const state::NotifierProvider<Presentation> &provider() const {
        return presentation_state::presentationProvider(spectrumId);
    }
    Presentation &session() { return root->notifier(provider()); }
    // Gives a reference, so a test that compares before and after must take a copy of the state
    // first.
    const PresentationState &current() { return root->read(provider()); }
    // Watches the session and waits until loading has ended.
    void load() {
        // Holding the subscription is what keeps the session alive; assigning an empty one lets
        // the container discard it.
        watch = root->listen(provider(), [this](auto *, auto &) { ++notifications; });
        // A failed ASSERT in a helper leaves the helper only, not the test that called it.
        ASSERT_TRUE(test_support::waitUntil([&] { return !current().isLoading(); }));
    }
    // Looked up anew on each call, because a fetch replaces the node in the index. It needs a
    // finished, successful load, as there is no index before that.
    NodePtr nodeOf(const QUuid &id) { return current().index()->nodeMap().value(id); }
    void select(const QUuid &id, bool append = false) {
        test_support::awaitTask(session().selectNode(nodeOf(id), append));
    }
    // One entry for each request the server has received, so repeated calls appear repeatedly.
    QStringList methods() const {
        QStringList names;
        for (const auto &request : server.requests())
            names << request.method;
        return names;
    }
    int calls(const QString &method) const { return int(methods().count(method)); }
    // Saves run without anyone waiting: wait for the server to have them.
    void waitForSaves(int count) {
        ASSERT_TRUE(test_support::waitUntil([&] { return calls("setBookmark") >= count; }));
    }

    // The order of these members matters: the client takes the server's address, and the container
    // takes the client in place of the usual one.
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<state::Container> root =
        state::Container::root({app::clientProvider.overrideWithValue(client)});
    state::Subscription watch;
    // Counts state changes seen by the subscription made in load(), so that a test can prove
    // nothing was announced.
    int notifications = 0;
};

}  // namespace presentation_test
