/*
 * Keeps one problem's editable state in step with what happens around it: answer edits, picked
 * media, signed URLs and ids assigned by a sync. Changes are made on a copy of the immutable
 * content, which goes out through emitProblemEditorState with the same controllers, so typed text
 * survives. When the media list changes, the embed builders are made again from the new content.
 * The asynchronous methods hold the notifier through shared_from_this and read the state again
 * after waiting, because edits may have been published meanwhile.
 */
#include "shared/node_content/problem_editor.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/node_editing/content_state.h"
#include "services/node_editing/synced_ids.h"
#include "shared/node_content/cos_content.h"
#include "shared/node_content/edit_content.h"
#include "shared/node_content/node_snapshot_utils.h"
#include "shared/rich_content/media_source.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "shared/rich_content/pending_media/pending_media_embed.h"
#include "widgets/shared/app_controls.h"

#include <QHash>
#include <QPointer>

namespace node_content {

namespace {

void toast(const ContextGetter &context, const QString &title, const QString &description = {}) {
    if (QWidget *view = context ? context() : nullptr)
        app::showThemedToast(view, title, description);
}

// The content's own id wins; the given one fills in while the content still has none, as just
// after a first save.
std::optional<QUuid> idOrGiven(const ProblemEditorState &state, const std::optional<QUuid> &given) {
    return state.content->id ? state.content->id : given;
}

// The scope each stored-media embed of the statement names, lower-cased, by media key; a later
// embed of a key wins.
QHash<QString, QString> problemIdHints(const delta::Delta &statement) {
    QHash<QString, QString> hints;
    for (const delta::Op &op : statement.ops()) {
        if (!op.isEmbed())
            continue;
        const delta::Json &embed = op.embed.get();
        // An embed counts once: the first kind whose string reads as a stored-media reference ends
        // the search, and an embed with neither kind adds no hint.
        for (const char *kind : {"image", "video"}) {
            const auto found = embed.find(kind);
            if (found == embed.end() || !found->is_string())
                continue;
            if (const auto reference = rich_content::readCosReference(
                    QString::fromStdString(found->get<std::string>()))) {
                // Lower case, because the scope is later compared as text with uuidText, and QUuid
                // writes its digits in lower case.
                hints.insert(reference->mediaKey, reference->scopeId.toLower());
                break;
            }
        }
    }
    return hints;
}

QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

}  // namespace

ProblemEditor::~ProblemEditor() {
    disposeTrackedProblemEditorState();
}

QCoro::Task<ProblemEditorState> ProblemEditor::buildAsync(state::Ref &ref) {
    // Binding comes first: the shared build reaches its container, client and spectrum id through
    // what is bound here.
    bindBuild(key_, ref.container());
    // The build its creation started finds the state it took over in place: it goes on with it.
    if (std::exchange(adopted_, false))
        if (std::optional<ProblemEditorState> taken = currentEditorState())
            co_return std::move(*taken);
    auto building = buildProblemEditor(key_);
    ProblemEditorState built = co_await std::move(building);
    // A rebuild keeps this notifier; only a notifier that is gone lets its new controllers go.
    if (!mounted())
        built.disposeControllers();
    else
        trackState(built);
    co_return built;
}

std::optional<ProblemEditorState> ProblemEditor::currentEditorState() const {
    // A StateError from value() means that there is no state to work on yet; callers get none and
    // mostly return quietly.
    try {
        return state().value();
    } catch (const state::StateError &) {
        return std::nullopt;
    }
}

void ProblemEditor::publishEditorState(ProblemEditorState next) {
    setState(state::AsyncValue<ProblemEditorState>::data(std::move(next)));
}

void ProblemEditor::updateProblemAnswer(const QString &answer) {
    const std::optional<ProblemEditorState> current = currentEditorState();
    if (!current)
        return;
    // The comparison is made on the canonical form, so an answer that differs from the stored one
    // just in how its JSON is written causes no new state.
    const QString canonical = rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(answer);
    if (current->content->answer == canonical)
        return;
    // Published content is shared and const, so the change goes into a copy and earlier states
    // keep their old answer.
    auto content = std::make_shared<protocol::ProblemContent>(*current->content);
    content->answer = canonical;
    emitProblemEditorState(current->copyWith(std::move(content)));
}

QCoro::Task<bool> ProblemEditor::insertImage(rich_text::Controller *controller,
                                             ContextGetter context,
                                             node_editing::MediaDeltaTarget target) {
    return insertMedia(controller, std::move(context), target,
                       node_editing::PendingMediaKind::image);
}

QCoro::Task<bool> ProblemEditor::insertVideo(rich_text::Controller *controller,
                                             ContextGetter context,
                                             node_editing::MediaDeltaTarget target) {
    return insertMedia(controller, std::move(context), target,
                       node_editing::PendingMediaKind::video);
}

// Picks first and changes nothing until a prepared medium is there. Then the order matters: the
// upload is registered, the content lists the item with builders made from both, and the embed
// enters the document last, when the published builders already cover its id.
QCoro::Task<bool> ProblemEditor::insertMedia(rich_text::Controller *controller,
                                             ContextGetter context,
                                             node_editing::MediaDeltaTarget target,
                                             node_editing::PendingMediaKind kind) {
    // The picker may outlive the tab that asked: hold the notifier and watch the controller.
    const auto self = shared_from_this();
    const QPointer<rich_text::Controller> editor(controller);
    const bool isVideo = kind == node_editing::PendingMediaKind::video;
    const app::AppMediaPicker picker = container()->read(rich_content::mediaPickerProvider);
    auto picking = rich_content::pickAndPreparePendingMedia(
        QPointer<QWidget>(context ? context() : nullptr), isVideo, picker);
    const rich_content::MediaPrepareResult result = co_await std::move(picking);

    if (std::holds_alternative<rich_content::MediaPrepareUnsupported>(result)) {
        toast(context, QStringLiteral("当前运行环境不支持媒体选择"));
        co_return false;
    }
    if (const auto *error = std::get_if<rich_content::MediaPrepareError>(&result)) {
        toast(context, QStringLiteral("媒体选择出错"), error->error);
        co_return false;
    }
    // An outcome that is neither unsupported, an error nor a prepared medium ends the call without
    // a toast.
    const auto *prepared = std::get_if<rich_content::MediaPrepared>(&result);
    if (!prepared)
        co_return false;

    // Throws if the container went away while the picker was open, so nothing is registered for an
    // editor that is gone.
    const auto container = this->container();
    const ProblemEditorInitArgs &args = *editorArgs();
    const auto &edited = container->read(editContentProvider(args.contentArgs()));
    if (!edited.hasValue())
        throw state::StateError("editContentProvider has no value yet");
    // Read after the picker closed, so that edits made while it was open are kept. Without a
    // state, the key's stored content supplies the temporary id.
    const std::optional<ProblemEditorState> current = currentEditorState();
    const ContentPtr content = current ? current->content : ContentPtr(args.problem()->content);
    if (!content)
        throw state::StateError("题目缺少内容");

    node_editing::PendingMediaUpload upload = rich_content::pendingUploadOf(prepared->media);
    upload.nodeId = edited.value()->node->id;
    upload.spectrumId = args.contentArgs()->spectrumId;
    // getEmbedBuilders later picks out the uploads that match the problem's content, so the upload
    // has to carry the same temporary id as the published content; buildEditorState made sure that
    // content has one.
    upload.problemTempId = node_editing::ensureTempId(*content)->tempId;
    upload.problemContentId = args.problem()->content ? args.problem()->content->id : std::nullopt;
    upload.deltaType = node_editing::deltaTypeOf(target);
    upload.kind = kind;
    // Copied now because the upload is moved into the registry on the next step, and the id is
    // still needed for the list item and the embed.
    const QString embedId = upload.embedId;
    container->notifier(node_editing::pendingMediaProvider).registerUpload(std::move(upload));

    CosIndexList items = content->cosIndexes;
    items.push_back(rich_content::pendingCosIndexOf(embedId, kind));
    ContentPtr withItem = withCosIndexes(*content, std::move(items));
    if (current) {
        // Made before withItem is moved into the new state, and after the registration above,
        // since getEmbedBuilders reads the pending uploads.
        rich_text::EmbedBuilders builders = getEmbedBuilders(*withItem);
        emitProblemEditorState(current->copyWith(std::move(withItem), std::move(builders)));
    }
    // The QPointer is null if the controller was destroyed while the picker was open; the embed is
    // then left out.
    if (editor)
        rich_content::insertPendingMediaEmbed(*editor, embedId, kind);
    co_return true;
}

// Guards the actual refresh: it needs a state, a problem id from the content or the caller, and at
// least one listed medium. A call made while a refresh is running returns at once and is not
// queued.
QCoro::Task<> ProblemEditor::refreshSignedMediaIfReady(std::optional<QUuid> given) {
    if (refreshing_)
        co_return;
    std::optional<ProblemEditorState> taken = currentEditorState();
    if (!taken)
        co_return;
    const std::optional<QUuid> problemId = idOrGiven(*taken, given);
    if (!problemId || taken->content->cosIndexes.isEmpty())
        co_return;
    // The id is published even if signing later fails, so the content already knows its server id
    // at the next call.
    if (!taken->content->id && given) {
        auto content = std::make_shared<protocol::ProblemContent>(*taken->content);
        content->id = given;
        emitProblemEditorState(taken->copyWith(std::move(content)));
    }
    refreshing_ = true;
    const auto self = shared_from_this();
    // The flag has to be cleared on failure as well; an exception leaving this block would block
    // later refreshes of this editor for good.
    try {
        // The state handed over is the one from before the id was published. Its controller is
        // shared with the newer state, so the document read through it is the current one.
        auto refreshing = refreshSignedMedia(*problemId, given, std::move(*taken));
        co_await std::move(refreshing);
    } catch (...) {
        // The next trigger tries again.
    }
    refreshing_ = false;
}

// Works in two halves around one request. The first collects the media that need a URL, the second
// lays the returned URLs over the state as it is by then. Merging into the state from before the
// request would undo edits made while it ran.
QCoro::Task<> ProblemEditor::refreshSignedMedia(QUuid problemId, std::optional<QUuid> given,
                                                ProblemEditorState taken) {
    const auto container = this->container();
    const node_editing::PendingMediaMap pending =
        container->read(node_editing::pendingMediaProvider);
    const std::optional<ProblemEditorState> current = currentEditorState();
    if (!current)
        co_return;

    const QString problemIdText = uuidText(problemId);
    std::optional<QHash<QString, QString>> hints;
    CosIndexList toSign;
    for (const auto &item : current->content->cosIndexes) {
        // A medium still uploading is left to its upload and is not sent for signing.
        if (pending.contains(item->stringUuidKey))
            continue;
        // An item without a URL is signed. One with a URL is signed again just when the
        // statement's embed names another scope. For problem p2, an item whose embed names p1 is
        // sent, while one whose embed names p2, or that has no embed in the statement, is skipped.
        if (item->stringUrl && !item->stringUrl->isEmpty()) {
            // The statement is scanned at most once, and not at all when no listed item has a URL.
            if (!hints)
                hints = problemIdHints(taken.controller->document());
            const auto hint = hints->find(item->stringUuidKey);
            if (hint == hints->end() || *hint == problemIdText)
                continue;
        }
        // Copies go to the request, so the published items are not shared with it.
        toSign.push_back(copyCosIndex(*item));
    }
    if (toSign.isEmpty())
        co_return;

    auto signing =
        getCosContent(client(), toSign, problemId, editorArgs()->contentArgs()->spectrumId);
    const CosIndexList signedItems = co_await std::move(signing);
    QHash<QString, QString> urls;
    // Items that came back without a URL are dropped here, so an incomplete reply cannot blank a
    // URL already held.
    for (const auto &item : signedItems)
        if (item->stringUrl && !item->stringUrl->isEmpty())
            urls.insert(item->stringUuidKey, *item->stringUrl);
    if (urls.isEmpty())
        co_return;

    // If the content now belongs to another id, the URLs were signed for the wrong problem and are
    // discarded.
    const std::optional<ProblemEditorState> latest = currentEditorState();
    if (!latest || idOrGiven(*latest, given) != problemId)
        co_return;
    // Read a second time, as uploads may have started or ended during the request.
    const node_editing::PendingMediaMap pendingNow =
        this->container()->read(node_editing::pendingMediaProvider);
    bool changed = false;
    CosIndexList refreshed;
    for (const auto &item : latest->content->cosIndexes) {
        const auto url = urls.constFind(item->stringUuidKey);
        // An item stays as it is when no URL came for it, when it is pending now, or when its URL
        // is unchanged. With items a, b and c, new URLs for a and b, and b pending, just a is
        // copied and changed. If nothing changes, no state is published and the editors are not
        // disturbed.
        if (url == urls.constEnd() || pendingNow.contains(item->stringUuidKey) ||
            item->stringUrl == *url) {
            refreshed.push_back(item);
            continue;
        }
        auto copy = copyCosIndex(*item);
        copy->stringUrl = *url;
        refreshed.push_back(std::move(copy));
        changed = true;
    }
    if (!changed)
        co_return;
    auto content = std::make_shared<protocol::ProblemContent>(*latest->content);
    // The latest content may still lack the id, so it is set together with the URLs that were
    // signed under it.
    content->id = idOrGiven(*latest, given);
    content->cosIndexes = std::move(refreshed);
    rich_text::EmbedBuilders builders = getEmbedBuilders(*content);
    emitProblemEditorState(latest->copyWith(std::move(content), std::move(builders)));
}

void ProblemEditor::followSync(state::Container &container, const ProblemEditorInitArgs &from,
                               const ProblemEditorInitArgs &to,
                               const node_editing::SyncedIds &ids) {
    // Checked before notifier(), which would otherwise create the editor and start a build merely
    // to find it empty.
    if (!container.isBuilt(problemEditorProvider(from)))
        return;
    auto &editor = container.notifier(problemEditorProvider(from));
    const std::optional<ProblemEditorState> current = editor.currentEditorState();
    if (!current)
        return;
    ContentPtr content = node_editing::syncedContent(*current->content, ids);
    ProblemEditorState synced = content ? current->copyWith(std::move(content)) : *current;
    // An editor of `to` already there (a reply that gave two problems one id) keeps its own.
    if (from == to || container.isBuilt(problemEditorProvider(to))) {
        if (content)
            editor.emitProblemEditorState(synced);
    } else {
        // Released first, so that destroying the old editor does not dispose controllers the new
        // one now uses. The state is published directly, because emitProblemEditorState would
        // track it again.
        editor.releaseTrackedState();
        editor.publishEditorState(synced);
        container.notifier(problemEditorProvider(to)).adopt(synced);
    }
    // A final answer holds no blocks: only the statement's follow.
    renameFlowBlocksIn(*synced.controller, ids.scopeRenames());
}

// The binding has to come before the builders, as getEmbedBuilders reads the bound arguments and
// container. Emitting also tracks the state, which makes this notifier responsible for disposing
// the controllers.
void ProblemEditor::adopt(ProblemEditorState state) {
    bindBuild(key_, ref().container());
    // The builders' removal callbacks reach this notifier from now on.
    state.embedBuilders = getEmbedBuilders(*state.content);
    // buildAsync clears the flag when it reads it, so one build takes the adopted state and a
    // later rebuild loads from the key as usual.
    adopted_ = true;
    emitProblemEditorState(std::move(state));
}

const ProblemEditorFamily problemEditorProvider =
    state::notifierFamily<ProblemEditorInitArgs, ProblemEditor>(
        "problemEditorProvider",
        [](const ProblemEditorInitArgs &args) { return std::make_shared<ProblemEditor>(args); },
        state::Lifetime::keepAlive);

}  // namespace node_content
