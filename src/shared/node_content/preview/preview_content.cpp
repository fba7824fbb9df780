/*
 * Loads the content for a node preview and swaps in a new node on request. Both routes end in
 * rehydrateState, which resolves the node first and then derives a fresh state from it. Only
 * sections need resolving: an author's stored media get signed URLs, and a viewer's body is
 * fetched from the server. The steps suspend, so results are built in copies and published when
 * complete.
 */
#include "shared/node_content/preview/preview_content.h"

#include "protocol/client/client.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/pending_media.h"
#include "services/session/session_manager.h"
#include "shared/node_content/cos_content.h"
#include "shared/node_content/problem_quill_notifier.h"

namespace node_content {

namespace {

const QString kHydrateFailed = QStringLiteral("[section_preview] hydrate author section failed: ");
const QString kViewerLoadFailed =
    QStringLiteral("[section_preview] load viewer section preview failed: ");

}  // namespace

QCoro::Task<ContentState> PreviewContent::buildAsync(state::Ref &ref) {
    // Everything taken from the ref before the first suspension: a rebuild ends this ref.
    container_ = ref.container();
    // Must come before the rest of the build, because signing and loading go through the client
    // bound here.
    bindServices(ref.read(app::clientProvider), ref.read(app::sessionManagerProvider));
    auto building = buildContent(key_);
    ContentState built = co_await std::move(building);
    // Both arguments are taken by value, so the coroutine keeps its own state and node across its
    // suspensions.
    auto rehydrating = rehydrateState(built, built.node);
    ContentState shown = co_await std::move(rehydrating);
    co_return shown;
}

// A value is preferred to an error; with neither, as during the first build, the caller gets a
// StateError.
ContentState PreviewContent::currentContent() const {
    const state::AsyncValue<ContentState> &current = state();
    if (current.hasValue())
        return *current.value();
    if (current.hasError())
        std::rethrow_exception(current.error());
    throw state::StateError("previewContentProvider has no value yet");
}

void PreviewContent::publishContent(ContentState next) {
    setState(state::AsyncValue<ContentState>::data(std::move(next)));
}

// The stored pointer is weak, and a container can be disposed while something still holds it, so
// both conditions are checked.
std::shared_ptr<state::Container> PreviewContent::container() const {
    auto container = container_.lock();
    if (!container || container->disposed())
        throw state::StateError("The preview is no longer in a container");
    return container;
}

QCoro::Task<> PreviewContent::updateNode(ConstNodePtr node) {
    std::optional<ContentState> current;
    // Reading the state before the first build may throw; that is treated like having no value,
    // and the update then does nothing.
    try {
        if (state().hasValue())
            current = *state().value();
    } catch (const state::StateError &) {
    }
    if (!current)
        co_return;
    // Keeps the notifier alive while the coroutine waits, even if the last view stops listening
    // meanwhile.
    const auto self = shared_from_this();
    auto rehydrating = rehydrateState(*current, std::move(node));
    ContentState next = co_await std::move(rehydrating);
    // The wait may have outlasted the provider's use, and the result then has nowhere to go.
    if (mounted())
        publishContent(std::move(next));
}

QCoro::Task<ContentState> PreviewContent::rehydrateState(ContentState state, ConstNodePtr node) {
    auto resolving = resolvePreviewNode(std::move(node));
    const ConstNodePtr resolved = co_await std::move(resolving);
    // Starts from a default state rather than a copy, so whatever must survive a change of node
    // has to be carried over here.
    ContentState next;
    next.problems = resolved->problems;
    // The new node may have fewer problems than the old one, so the old index is fitted to the new
    // list.
    next.problemIndex = node_editing::clampProblemIndex(state.problemIndex, next.problems.size());
    next.title = resolved->title;
    next.node = resolved;
    next.viewerReadonlyEmpty = state.viewerReadonlyEmpty;
    co_return next;
}

QCoro::Task<ConstNodePtr> PreviewContent::resolvePreviewNode(ConstNodePtr node) {
    // Other kinds pass through as the same pointer, without a copy or a request.
    if (node->kind != protocol::ServerNodeKind::section)
        co_return node;
    if (key_->viewerReadonly) {
        auto loading = loadViewerSectionPreviewNode(std::move(node));
        ConstNodePtr loaded = co_await std::move(loading);
        co_return loaded;
    }
    auto hydrating = hydrateAuthorSectionNode(std::move(node));
    ConstNodePtr hydrated = co_await std::move(hydrating);
    co_return hydrated;
}

// Collects embed ids rather than the map's own keys, because the caller compares them with each
// media item's stringUuidKey.
QSet<QString> PreviewContent::currentPendingSectionKeys(const QUuid &nodeId) const {
    QSet<QString> keys;
    const node_editing::PendingMediaMap &pending =
        container()->read(node_editing::pendingMediaProvider);
    for (const QString &key : pending.keys())
        if (pending.find(key)->matchesSectionNode(nodeId))
            keys.insert(pending.find(key)->embedId);
    return keys;
}

QCoro::Task<ConstNodePtr> PreviewContent::hydrateAuthorSectionNode(ConstNodePtr node) {
    if (!node->introBodyCosIndexes || node->introBodyCosIndexes->isEmpty())
        co_return node;
    // Taken once before signing starts; an upload that finishes during the wait does not alter
    // this pass.
    const QSet<QString> pending = currentPendingSectionKeys(node->id);
    CosIndexList copies;
    // Shares its items with copies, so a URL signed here shows up there too. Of three media with
    // one still uploading, copies has three and toSign two.
    CosIndexList toSign;
    for (const auto &item : *node->introBodyCosIndexes) {
        // Signing writes into the item, and the original belongs to a node that others may be
        // showing.
        auto copy = copyCosIndex(*item);
        if (pending.contains(copy->stringUuidKey))
            copy->stringUrl = std::nullopt;
        else
            toSign.push_back(copy);
        copies.push_back(std::move(copy));
    }
    // With every item still uploading there is nothing to ask the server for.
    if (!toSign.isEmpty()) {
        try {
            // Signed in place: items answered before a failure keep their new URL.
            auto signing = getSectionCosContent(client(), toSign, node->id, key_->spectrumId);
            co_await std::move(signing);
        } catch (...) {
            // Logged and passed over: the node is still returned, with whatever was signed before
            // the failure.
            app::logFailure(kHydrateFailed, std::current_exception());
        }
    }
    auto hydrated = std::make_shared<protocol::ServerNode>(*node);
    hydrated->introBodyCosIndexes = std::move(copies);
    co_return ConstNodePtr(std::move(hydrated));
}

QCoro::Task<ConstNodePtr> PreviewContent::loadViewerSectionPreviewNode(ConstNodePtr node) {
    const auto &source = key_->viewerPreviewSource;
    // Without a source there is no endpoint to ask, so the node is shown as given.
    if (!source)
        co_return node;
    try {
        std::shared_ptr<protocol::ViewerNodeView> view;
        if (source->kind == node_editing::ViewerPreviewSourceKind::authorAnalytics) {
            // Thrown inside the try on purpose of the common path: the catch below logs it and the
            // given node is returned, as for a failed request.
            if (!source->spectrumProductId)
                throw state::StateError("authorAnalytics 预览缺少 spectrumProductId");
            auto request = client()->authorAnalytics.getSectionPreviewNode(
                *source->spectrumProductId, source->learningSpectrumId, node->id);
            view = co_await std::move(request);
        } else {
            auto request = client()->viewerLearning.getSectionPreviewNode(
                source->learningSpectrumId, node->id);
            view = co_await std::move(request);
        }
        // Only the title, ps and body come from the server; the id, kind and the remaining fields
        // stay those of the given node.
        auto loaded = std::make_shared<protocol::ServerNode>(*node);
        loaded->title = view->title;
        loaded->ps = view->ps;
        loaded->introBody = view->contentDelta;
        co_return ConstNodePtr(std::move(loaded));
    } catch (...) {
        app::logFailure(kViewerLoadFailed, std::current_exception());
    }
    co_return node;
}

const PreviewContentFamily previewContentProvider =
    state::notifierFamily<ContentInitArgsPtr, PreviewContent>(
        "previewContentProvider",
        [](const ContentInitArgsPtr &args) { return std::make_shared<PreviewContent>(args); },
        state::Lifetime::autoDispose);

}  // namespace node_content
