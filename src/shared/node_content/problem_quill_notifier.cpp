/*
 * Turns stored problem content into a live editor state and keeps that state consistent when media
 * are removed. A build binds its arguments, signs the listed media, decodes the statement and the
 * final answer into controllers, and makes embed builders whose removal callbacks lead back here.
 * Those callbacks publish a shorter media list through emitProblemEditorState, which also records
 * the state whose controllers must be disposed at the end. The derived notifier supplies reading
 * and publishing, and has to call bindBuild before the other steps, since they use the bound
 * arguments and container.
 */
#include "shared/node_content/problem_quill_notifier.h"

#include "lib/json/parse.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/state/async.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/node_editing/content_state.h"
#include "services/node_editing/pending_media.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/node_content/cos_content.h"
#include "shared/node_content/edit_content.h"
#include "shared/rich_content/clipboard_paste.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/media_source.h"
#include "shared/rich_content/pending_media/pending_media_embed.h"
#include "shared/rich_content/quill_editor_wiring.h"

#include <QHash>

#include <stdexcept>

namespace node_content {

namespace {

const QString kDecodeTag = QStringLiteral("ProblemQuillNotifierMixin.decodeDocument");

// Custom media embeds keyed by the content's listed media become "cos://" inserts.
delta::Json rewriteListedMedia(delta::Json operations, const CosIndexList &cosIndexes,
                               const std::optional<QUuid> &contentId) {
    // A reference needs the content's id as its scope, so an unsaved problem's operations pass
    // through unchanged, as do those of content without media.
    if (!contentId || cosIndexes.isEmpty())
        return operations;
    const auto shared = std::make_shared<const delta::Json>(std::move(operations));
    return *rich_content::transformCosEmbedsInDeltaOps(shared, cosIndexes, *contentId);
}

delta::Delta documentOf(const delta::Json &operations) {
    delta::Delta document = delta::Delta::fromJson(operations, delta::Delta::Shapes::listOnly);
    // An editor cannot hold a document without operations, nor a change.
    if (document.empty())
        throw delta::DeltaFormatError("The statement holds no operations");
    if (!document.isDocument())
        throw delta::DeltaFormatError("The statement holds operations other than inserts");
    return document;
}

}  // namespace

ContentPtr withCosIndexes(const protocol::ProblemContent &content, CosIndexList cosIndexes) {
    auto copy = std::make_shared<protocol::ProblemContent>(content);
    copy->cosIndexes = std::move(cosIndexes);
    return copy;
}

std::shared_ptr<protocol::CosIndex> copyCosIndex(const protocol::CosIndex &item) {
    auto copy = std::make_shared<protocol::CosIndex>(item);
    // The nested object is held by pointer, so a plain copy would still share it with the
    // original.
    if (item.localCosIndex)
        copy->localCosIndex = std::make_shared<protocol::LocalCosIndex>(*item.localCosIndex);
    return copy;
}

void ProblemQuillNotifierMixin::bindBuild(const ProblemEditorInitArgs &args,
                                          std::weak_ptr<state::Container> container) {
    arg_ = args;
    // Held weakly, so a notifier does not keep its container alive.
    container_ = std::move(container);
}

std::shared_ptr<state::Container> ProblemQuillNotifierMixin::container() const {
    // A container that exists but is already disposed counts as gone too. Asynchronous steps that
    // resume too late fail here instead of reading from it.
    auto container = container_.lock();
    if (!container || container->disposed())
        throw state::StateError("The problem editor is no longer in a container");
    return container;
}

std::shared_ptr<protocol::Client> ProblemQuillNotifierMixin::client() const {
    return container()->read(app::clientProvider);
}

// The arguments are taken by value, so they stay valid while the coroutine is suspended.
QCoro::Task<ProblemEditorState>
ProblemQuillNotifierMixin::buildProblemEditor(ProblemEditorInitArgs args) {
    if (!args.problem()->content)
        throw state::StateError("题目缺少内容");
    auto loading = loadMedia(args.problem()->content);
    ContentPtr content = co_await std::move(loading);
    co_return buildEditorState(std::move(content));
}

// Signs the stored media in one request and returns content that has a temporary id. Content
// without a server id or without media skips the request. A failed request is not caught here and
// fails the build.
QCoro::Task<ContentPtr> ProblemQuillNotifierMixin::loadMedia(ContentPtr content) {
    const node_editing::PendingMediaMap pending =
        container()->read(node_editing::pendingMediaProvider);
    if (content->id && !content->cosIndexes.isEmpty()) {
        CosIndexList copies;
        for (const auto &item : content->cosIndexes)
            if (!pending.contains(item->stringUuidKey))
                copies.push_back(copyCosIndex(*item));
        if (!copies.isEmpty()) {
            auto signing =
                getCosContent(client(), copies, *content->id, arg_->contentArgs()->spectrumId);
            const CosIndexList signedItems = co_await std::move(signing);
            QHash<QString, std::shared_ptr<protocol::CosIndex>> byKey;
            for (const auto &item : signedItems)
                byKey.insert(item->stringUuidKey, item);
            CosIndexList merged;
            merged.reserve(content->cosIndexes.size());
            for (const auto &item : content->cosIndexes)
                merged.push_back(byKey.value(item->stringUuidKey, item));
            content = withCosIndexes(*content, std::move(merged));
        }
    }
    co_return ContentPtr(node_editing::ensureTempId(*content));
}

// Creates two new controllers on each call, which the caller has to track or dispose.
ProblemEditorState ProblemQuillNotifierMixin::buildEditorState(ContentPtr content) {
    content = node_editing::ensureTempId(*content);
    DecodedStatement statement =
        decodeStatement(content->content, content->cosIndexes, content->id);
    ProblemEditorState state;
    state.controller =
        ControllerPtr(rich_content::createClipboardAwareController(std::move(statement.document)));
    state.finalAnswerController = ControllerPtr(rich_content::createClipboardAwareController(
        rich_text::decodeRestrictedFinalAnswerDocument(content->answer)));
    state.finalAnswerController->setMaximumLength(rich_text::restrictedFinalAnswerMaxCharacters +
                                                  1);
    // Carried into the state so that saving can tell a statement that could not be read from one
    // that is really empty.
    state.statementUnreadable = statement.unreadable;
    state.embedBuilders = getEmbedBuilders(*content);
    state.finalAnswerEmbedBuilders = getFinalAnswerEmbedBuilders();
    // Moved last, because the decoding and the builders above still read from content.
    state.content = std::move(content);
    return state;
}

delta::Delta ProblemQuillNotifierMixin::decodeDocument(const QString &json,
                                                       const CosIndexList &cosIndexes,
                                                       const std::optional<QUuid> &contentId) {
    return decodeStatement(json, cosIndexes, contentId).document;
}

// Does not throw for bad text: it yields an empty document with the unreadable flag set. Empty
// text gives an empty document without the flag, since there is nothing stored to protect.
ProblemQuillNotifierMixin::DecodedStatement
ProblemQuillNotifierMixin::decodeStatement(const QString &json, const CosIndexList &cosIndexes,
                                           const std::optional<QUuid> &contentId) {
    if (json.isEmpty())
        return {delta::Delta::emptyDocument(), false};
    try {
        delta::Json parsed = ::json::parse(json.toStdString());
        // Some stored statements wrap their operations in an object; they are the same document.
        if (parsed.is_object() && parsed.contains("ops") && parsed["ops"].is_array())
            parsed = std::move(parsed["ops"]);
        if (!parsed.is_array())
            return {delta::Delta::emptyDocument(), true};
        return {documentOf(rewriteListedMedia(std::move(parsed), cosIndexes, contentId)), false};
    } catch (...) {
        // Reported silently, as the editor still opens and a single bad statement should not
        // interrupt the user.
        app::ErrorHandler::handle(std::current_exception(), std::nullopt, kDecodeTag, nullptr,
                                  app::ErrorDisplayMode::silent);
        return {delta::Delta::emptyDocument(), true};
    }
}

// Depends on the pending uploads and the given content's media at the moment of the call, so
// callers make the builders again after changing either one.
rich_text::EmbedBuilders
ProblemQuillNotifierMixin::getEmbedBuilders(const protocol::ProblemContent &stored) {
    const auto content = node_editing::ensureTempId(stored);
    const auto container = this->container();
    const node_editing::PendingMediaMap pending =
        container->read(node_editing::pendingMediaProvider);
    const ContentInitArgsPtr &contentArgs = arg_->contentArgs();
    const auto &edited = container->read(editContentProvider(contentArgs));

    // The edited content's node comes first, and the node in the arguments serves until that
    // content has loaded. If neither gives an id, no builders are returned, not even those for
    // math.
    std::optional<QUuid> nodeId;
    if (edited.hasValue() && edited.value()->node)
        nodeId = edited.value()->node->id;
    else if (contentArgs->node)
        nodeId = contentArgs->node->id;
    if (!nodeId)
        return {};

    QList<node_editing::PendingMediaUpload> shown;
    for (const auto &key : pending.keys()) {
        const node_editing::PendingMediaUpload &upload = *pending.find(key);
        // An upload is shown here if it belongs to this node and this problem. Those for the final
        // answer are left out, because these builders serve the statement.
        if (upload.nodeId == *nodeId && upload.matchesProblemContent(*content) &&
            upload.deltaType != protocol::DeltaType::problemAnswer)
            shown.push_back(upload);
    }

    // The callbacks hold a plain pointer to this notifier, while the builders are copied into
    // states that may outlive it. The weak token lets a late callback do nothing instead of
    // calling into a destroyed object.
    const std::weak_ptr<const int> alive = alive_;
    const auto bound = [this, alive](void (ProblemQuillNotifierMixin::*method)(const QString &)) {
        return [this, alive, method](const QString &value) {
            if (!alive.expired())
                (this->*method)(value);
        };
    };

    rich_text::EmbedBuilders group = rich_content::pendingMediaEmbedBuilders(
        shown, bound(&ProblemQuillNotifierMixin::removePendingMedia));
    const rich_text::EmbedBuilders media =
        rich_content::getEmbedBuilder(contentArgs->spectrumId, content->cosIndexes,
                                      bound(&ProblemQuillNotifierMixin::removeSyncedMediaByCosKey),
                                      bound(&ProblemQuillNotifierMixin::onStandardImageRemoved));
    group.insert(group.end(), media.begin(), media.end());
    group.push_back(math_input::editableMathEmbedBuilder());
    group.push_back(rich_content::editableAuthorTodoEmbedBuilder(container));
    return rich_content::composeEmbedBuilders({}, {}, {std::move(group)});
}

// Math is the one embed a final answer gets, so it needs neither content nor container.
rich_text::EmbedBuilders ProblemQuillNotifierMixin::getFinalAnswerEmbedBuilders() {
    return {math_input::editableMathEmbedBuilder()};
}

void ProblemQuillNotifierMixin::removePendingMedia(const QString &key) {
    // Removed from the registry first: dropMediaItem makes the builders again from it, and would
    // otherwise include the upload just removed.
    container()->notifier(node_editing::pendingMediaProvider).remove(key);
    dropMediaItem(key);
}

void ProblemQuillNotifierMixin::removeSyncedMediaByCosKey(const QString &key) {
    dropMediaItem(key);
}

void ProblemQuillNotifierMixin::onStandardImageRemoved(const QString &source) {
    // A source that is not a stored-media reference has no entry in the media list, so there is
    // nothing to drop.
    if (const auto reference = rich_content::readCosReference(source))
        removeSyncedMediaByCosKey(reference->mediaKey);
}

// Changes the media list and the builders but not the document; the controllers are carried over.
// Without a state it does nothing.
void ProblemQuillNotifierMixin::dropMediaItem(const QString &key) {
    const std::optional<ProblemEditorState> current = currentEditorState();
    if (!current)
        return;
    CosIndexList kept;
    for (const auto &item : current->content->cosIndexes)
        if (item->stringUuidKey != key)
            kept.push_back(item);
    ContentPtr content = withCosIndexes(*current->content, std::move(kept));
    // Made while content is still valid, before it is moved into the new state.
    rich_text::EmbedBuilders builders = getEmbedBuilders(*content);
    emitProblemEditorState(current->copyWith(std::move(content), std::move(builders)));
}

void ProblemQuillNotifierMixin::emitProblemEditorState(ProblemEditorState state) {
    // Tracked before publishing, so listeners that react at once already find the new state
    // recorded for disposal.
    trackedState_ = state;
    publishEditorState(std::move(state));
}

void ProblemQuillNotifierMixin::disposeTrackedProblemEditorState() {
    // The exchange empties the slot first, so a second call finds nothing to dispose.
    if (const auto tracked = std::exchange(trackedState_, std::nullopt))
        tracked->disposeControllers();
}

void ProblemQuillNotifierMixin::disposeReplacedProblemEditorState(
    const ProblemEditorState &state, const std::optional<ProblemEditorState> &previous) {
    // A state made with copyWith shares both controllers with the one before it, and those must
    // stay usable, so nothing is disposed then. A first build has no previous state.
    if (previous && (previous->controller != state.controller ||
                     previous->finalAnswerController != state.finalAnswerController))
        previous->disposeControllers();
}

}  // namespace node_content
