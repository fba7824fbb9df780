/*
 * Builds the objects and the provider container that tests of a node's content run on. Ids are
 * derived from names, so a problem, a node and a fake server's answer made from the same name
 * agree without sharing data. A test shapes a node, wraps it in arguments and opens them, which
 * listens to the content's provider and waits for its build. The same arguments pointer then leads
 * to the notifier for edits, while the server's requests and the mind map's removals show what was
 * asked outside. SetUp must run first, because it makes the container the other steps use.
 */
#pragma once

// A node's content opened against the fake server: a signed-in user, a client on the fake
// server's port and a mind map that records the flow removals asked of it.

#include "app_fakes.h"
#include "fake_server.h"
#include "fake_session.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/node_editing/mindmap_editing_seam.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/session/session_manager.h"
#include "shared/node_content/edit_content.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <functional>

namespace node_content_test {

// The upload key of the picture the content tests embed.
inline const QString kImageKey = QStringLiteral("0f1e2d3c-4b5a-4678-9abc-def012345678");

// A version 5 UUID is a hash of the namespace and the name, so a name gives the same id in each
// call and each run, and expected ids can be rebuilt anywhere.
inline QUuid idOf(const QString &name) {
    return QUuid::createUuidV5(QUuid(), name);
}

// The id of `name` as the server writes it: without braces.
inline QString idText(const QString &name) {
    return idOf(name).toString(QUuid::WithoutBraces);
}

inline const QUuid kUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));

// A problem named `name`; with a stem it carries a content (id `name` when saved).
inline std::shared_ptr<protocol::Problem>
problemNamed(const QString &name, std::optional<QString> stem, bool saved = true) {
    auto made = std::make_shared<protocol::Problem>();
    made->name = name;
    // With `saved` false both contentId and the content's own id stay unset, which leaves the
    // temporary id as the only way to refer to the problem.
    if (saved)
        made->contentId = idOf(name);
    if (stem) {
        made->content = std::make_shared<protocol::ProblemContent>();
        made->content->content = *stem;
        if (saved)
            made->content->id = idOf(name);
    }
    return made;
}

// The node's id is the same whatever its problems, so a test can write the expected removal text
// without holding the node.
inline std::shared_ptr<protocol::ServerNode>
nodeWith(QList<std::shared_ptr<protocol::Problem>> problems,
         protocol::ServerNodeKind kind = protocol::ServerNodeKind::problem) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = idOf(QStringLiteral("node"));
    node->title = QStringLiteral("标题");
    node->kind = kind;
    node->problems = std::move(problems);
    return node;
}

// Each call makes a new object, and the provider is keyed by that pointer, so keep the result for
// later reads and edits. `adjust` runs last and may replace what is set here.
inline node_editing::ContentInitArgsPtr
argsFor(std::shared_ptr<protocol::ServerNode> node,
        std::function<void(node_editing::ContentInitArgs &)> adjust = {}) {
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = 7;
    args->node = std::move(node);
    if (adjust)
        adjust(*args);
    return args;
}

class RecordingMindmap : public node_editing::MindmapEditingSeam {
public:
    bool allowProblemEditing() const override { return allow; }
    void removeProblemScopedSolutionFlow(const QUuid &nodeId,
                                         const QString &scopeRef) const override {
        // Recorded as "node id/scope", for example "<id of node>/temp-c", in the order of the
        // calls.
        removals.push_back(nodeId.toString(QUuid::WithoutBraces) + "/" + scopeRef);
    }
    QList<std::shared_ptr<const protocol::SolutionFlow>> currentSolutionFlows() const override {
        return flows;
    }
    std::optional<QUuid> mappedProblemId(const QString &tempId) const override {
        return mapped.contains(tempId) ? std::optional(mapped.value(tempId)) : std::nullopt;
    }

    bool allow = true;
    // Mutable because the seam's removal method is const.
    mutable QStringList removals;
    QList<std::shared_ptr<const protocol::SolutionFlow>> flows;
    QHash<QString, QUuid> mapped;
};

class ContentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        sessions->signIn(kUserId);
        mindmap = std::make_shared<RecordingMindmap>();
        std::vector<state::Override> overrides{
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            node_editing::mindmapEditingSeamProvider.overrideWithValue(
                node_editing::MindmapEditingSeamPtr(mindmap)),
            node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
        };
        overrides.insert(overrides.end(), extraOverrides.begin(), extraOverrides.end());
        root = state::Container::root(std::move(overrides));
    }

    // Watches the content of `args` until its build ends.
    const state::AsyncValue<node_editing::ContentState> &
    open(const node_editing::ContentInitArgsPtr &args) {
        const auto &provider = node_content::editContentProvider(args);
        // The subscription is stored so that it lasts as long as the fixture, not just this call.
        watching.push_back(root->listen(provider, [](auto, auto &) {}));
        // ASSERT_TRUE cannot be used in a function that returns a value, so an unfinished build is
        // reported here and the caller still has to check hasValue or hasError.
        EXPECT_TRUE(test_support::waitUntil([&] { return !root->read(provider).isLoading(); }));
        return root->read(provider);
    }

    node_content::EditContent &notifier(const node_editing::ContentInitArgsPtr &args) {
        return root->notifier(node_content::editContentProvider(args));
    }

    // Covers the requests since the fixture began, as "problem.getOwnedProblemContents"; a test
    // with several rows must skip the earlier ones itself.
    QStringList methodsCalled() const {
        QStringList methods;
        for (const auto &request : server.requests())
            methods.push_back(request.endpoint + "." + request.method);
        return methods;
    }

    // A fixture's own, set before SetUp.
    std::vector<state::Override> extraOverrides;
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::shared_ptr<RecordingMindmap> mindmap;
    std::shared_ptr<state::Container> root;
    // Members are destroyed in reverse order, so the subscriptions go before the container, and
    // the container before the client and the server.
    std::vector<state::Subscription> watching;
};

}  // namespace node_content_test
