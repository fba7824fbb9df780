/*
 * Sets up node preview tests on top of the content fixture. PreviewFixture builds a root state
 * container whose client, sessions and mind map are test doubles, and captures log lines while a
 * test runs. A test makes a node with sectionNode and mediaItem, wraps it with previewArgsFor,
 * registers pending uploads, and then calls openPreview, which waits for the build and returns its
 * value. The uploads must come first, because the build reads them from the same container.
 */
#pragma once

// The node preview against the fake server: the content fixture with pending media kept in
// memory, a mind map that records the write-backs asked of it, and the log lines read back.

#include "content_fixture.h"
#include "protocol/features/storage/storage.h"
#include "protocol/features/user/user.h"
#include "services/core/app_log.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/session/providers/session_providers.h"
#include "shared/node_content/preview/preview_content.h"
#include "shared/node_content/preview/preview_problem.h"
#include "support/drain_events.h"

namespace node_content_test {

// The author that scopeWithAuthor signs in. To-do marks derive their author hash from the same id,
// so both name one person.
inline const QUuid kAuthor =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000005a1"));

// A signed-in author, whose to-do marks the chips show.
class FixedUserState : public app::UserState {
public:
    explicit FixedUserState(std::shared_ptr<protocol::User> user)
        : user_(std::move(user)) {}

protected:
    // Returns data at once, so the signed-in user is there on the first read, with no loading
    // phase.
    app::UserValue build(state::Ref &) override { return app::UserValue::data(user_); }

private:
    std::shared_ptr<protocol::User> user_;
};

// Records the write-back of an edited node reference besides what the content fixture records.
class WritingMindmap : public RecordingMindmap {
public:
    // Notes the call and the title, and leaves the node as it is.
    void editContent(node_editing::ConstNodePtr node) const override {
        writes.push_back("editContent:" + node->title);
    }
    void applyChildLinks(const QList<node_editing::ChildLinkInfo> &links) const override {
        writes.push_back("applyChildLinks:" + QString::number(links.size()));
    }
    void
    upsertSolutionFlowsForNode(const QList<std::shared_ptr<const protocol::SolutionFlow>> &given,
                               const QUuid &nodeId) const override {
        // Two flows for a node are noted as "upsertSolutionFlowsForNode:2:" followed by the node
        // id without braces.
        writes.push_back("upsertSolutionFlowsForNode:" + QString::number(given.size()) + ":" +
                         nodeId.toString(QUuid::WithoutBraces));
    }
    // Mutable because the overridden methods are const. Entries stay in call order.
    mutable QStringList writes;
};

class PreviewFixture : public ContentFixture {
protected:
    void SetUp() override {
        ContentFixture::SetUp();
        // Both pointers share one object: the container reaches it through `mindmap`, tests read
        // its `writes` through `writing`. It must be in place before the overrides below take the
        // pointer.
        writing = std::make_shared<WritingMindmap>();
        mindmap = writing;
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            node_editing::mindmapEditingSeamProvider.overrideWithValue(
                node_editing::MindmapEditingSeamPtr(mindmap)),
            node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
        });
        // The sink captures `this`, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        previousSink = app::setLogSink([this](const QString &line) { logLines.push_back(line); });
    }
    // The sink goes back first, so lines logged during disposal no longer land in logLines.
    // Subscriptions are dropped before the container they listen to is disposed.
    void TearDown() override {
        app::setLogSink(previousSink);
        watching.clear();
        root->dispose();
    }

    // Watches the preview content of `args` until its build ends.
    const state::AsyncValue<node_editing::ContentState> &
    openPreview(const node_editing::ContentInitArgsPtr &args) {
        // The subscription is kept in `watching` until TearDown, so the provider stays watched
        // while a test uses the returned reference. A timeout is reported but does not stop the
        // test, and a failed build also ends loading, so callers check hasData() before reading
        // the value.
        const auto &provider = node_content::previewContentProvider(args);
        watching.push_back(root->listen(provider, [](auto, auto &) {}));
        EXPECT_TRUE(test_support::waitUntil([&] { return !root->read(provider).isLoading(); }));
        return root->read(provider);
    }

    // Registers an upload for a section body in the root container. The spectrum id 7 is the one
    // previewArgsFor uses; key "k2" gives the file name "k2.png".
    void addPendingSectionUpload(const QString &key, const QUuid &nodeId) {
        node_editing::PendingMediaUpload upload;
        upload.embedId = key;
        upload.nodeId = nodeId;
        upload.spectrumId = 7;
        upload.deltaType = protocol::DeltaType::introBody;
        upload.mimeType = "image/png";
        upload.fileName = key + ".png";
        root->notifier(node_editing::pendingMediaProvider).registerUpload(upload);
    }

    // A scope below the root with `kAuthor` signed in and no to-do types of their own.
    std::shared_ptr<state::Container> scopeWithAuthor() {
        // A standing reply, as the to-do types may be asked for more than once.
        server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
        auto user = std::make_shared<protocol::User>();
        user->id = idOf("user");
        user->authorId = kAuthor;
        // The factory holds the user by value, so it outlives this call and each state it makes
        // shares that user.
        return root->child({app::userStateProvider.overrideWith(
            [user] { return std::make_shared<FixedUserState>(user); })});
    }

    // Counts exact matches of "endpoint.method", such as "cos.getSectionContentSignedUrl".
    int requestsOf(const QString &method) const { return int(methodsCalled().count(method)); }

    std::shared_ptr<WritingMindmap> writing;
    QStringList logLines;
    app::LogSink previousSink;
};

// Without a URL the item stands for stored media that has not been signed yet.
inline std::shared_ptr<protocol::CosIndex> mediaItem(const QString &key,
                                                     std::optional<QString> url = std::nullopt) {
    auto item = std::make_shared<protocol::CosIndex>();
    item->stringUuidKey = key;
    item->contentType = "image";
    item->stringUrl = std::move(url);
    return item;
}

inline std::shared_ptr<protocol::ServerNode>
sectionNode(QList<std::shared_ptr<protocol::CosIndex>> media,
            QString body = "[{\"insert\":\"正文\\n\"}]") {
    auto node = nodeWith({}, protocol::ServerNodeKind::section);
    node->title = "一节";
    node->introBody = std::move(body);
    node->introBodyCosIndexes = std::move(media);
    return node;
}

// The result points to const; a test that needs further fields casts it back and sets them before
// opening the preview.
inline node_editing::ContentInitArgsPtr previewArgsFor(std::shared_ptr<protocol::ServerNode> node,
                                                       bool viewerReadonly = false) {
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = 7;
    args->node = std::move(node);
    args->viewerReadonly = viewerReadonly;
    return args;
}

}  // namespace node_content_test
