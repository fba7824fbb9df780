/*
 * Turns a text into a generated mind map draft and merges it into the map open in the editor.
 * generateAndInject sends the text, reads the editor's state anew once the reply is there, has
 * safeMergeDraftIntoCurrent compute the merged lists and _injectAndCount install them. A refusal
 * by the server goes through _handleFailureResponse, which may start generateAndInject again after
 * a recharge. Progress is published as AiGenerationUiState until the provider is disposed. The
 * widget, the provider and the container can each go away during a wait, so code after an await
 * must not rely on what it saw before.
 */
#include "shared/authoring/ai_generation_controller.h"

#include "protocol/client/client.h"
#include "protocol/features/ai/ai.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/node_validation_hook.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"

#include <QHash>
#include <QWidget>

namespace authoring {

namespace {

const QString kTag = QStringLiteral("AiGenerationController.generateAndInject");
const QString kNoRetry = QStringLiteral("暂无可重试的 AI 生成请求");
const QString kBlankInput = QStringLiteral("请输入有效文本后再试");
const QString kNotReady = QStringLiteral("编辑态尚未就绪，请稍后重试");
const QString kNoDraft = QStringLiteral("生成失败：服务端未返回草稿");
const QString kStateChanged = QStringLiteral("编辑态已变化，请重试 AI 建谱");
const QString kGenerated = QStringLiteral("已生成草稿");
const QString kInjected = QStringLiteral("已注入 AI 草稿，请人工复核后发布");
const QString kInsufficient = QStringLiteral("余额不足，请充值后重试");
const QString kRechargeReason =
    QStringLiteral("AI 建谱需要消耗积分（仅在草稿生成并通过校验后扣费）");
const QString kRechargeCancelled = QStringLiteral("已取消充值，AI 建谱未执行");
const QString kPromptVersion = QStringLiteral("draft-v1");
const QString kModelVersion = QStringLiteral("mock-v1");
constexpr std::int64_t kSchemaVersion = 1;

QString failureText(std::optional<protocol::AiGenerationErrorCode> code) {
    using Code = protocol::AiGenerationErrorCode;
    // A missing code counts as unknown. Insufficient balance shares the general text because
    // _handleFailureResponse treats that code separately and never asks for its text here.
    switch (code.value_or(Code::unknown)) {
    case Code::moderationRejected:
        return QStringLiteral("内容未通过审核，请调整后重试");
    case Code::invalidInput:
        return QStringLiteral("输入不合法，请检查后重试");
    case Code::aiTimeout:
        return QStringLiteral("生成超时，请稍后重试");
    case Code::parseFailed:
        return QStringLiteral("生成结果解析失败，请重试");
    case Code::staleSnapshot:
        return QStringLiteral("当前编辑快照已过期，请刷新后重试");
    case Code::lockConflict:
        return QStringLiteral("检测到编辑冲突，请刷新后重试");
    case Code::insufficientBalance:
    case Code::unknown:
        break;
    }
    return QStringLiteral("生成失败，请稍后重试");
}

QString freshUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString idText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// A fresh id that is in none of the sets.
QUuid freshIdOutside(const QSet<QUuid> &taken) {
    QUuid id = QUuid::createUuid();
    while (taken.contains(id))
        id = QUuid::createUuid();
    return id;
}

// An id without an entry comes back unchanged, so a draft's reference to something outside the
// draft, such as a node already in the map, survives the renaming.
QUuid mapped(const QHash<QUuid, QUuid> &map, const QUuid &id) {
    return map.value(id, id);
}

// Two markers with the same key count as the same marker in the merge. Absent parts become "-" so
// that the others keep their places: a marker with only the field "title" gives "-:-:title:-:-".
QString markerKey(const protocol::ViolationMarker &marker) {
    const auto part = [](const std::optional<QString> &value) {
        return value ? *value : QStringLiteral("-");
    };
    const auto idPart = [](const std::optional<QUuid> &value) {
        return value ? idText(*value) : QStringLiteral("-");
    };
    return QStringList{idPart(marker.nodeId), idPart(marker.problemContentId), marker.field,
                       part(marker.label), part(marker.subLabel)}
        .join(QLatin1Char(':'));
}

// Shows the central error handler's messages through the editing services' toast.
class ToastDisplay : public app::ErrorDisplayContext {
public:
    ToastDisplay(QPointer<QWidget> context, EditMindmapToastPresenter presenter)
        : context_(std::move(context))
        , presenter_(std::move(presenter)) {}
    // Turns false by itself once the widget is destroyed, because context_ is a QPointer.
    bool mounted() const override { return !context_.isNull(); }
    void showToast(const QString &title) override {
        if (presenter_)
            presenter_(context_, title, std::nullopt);
    }
    // A dialog is shown as a toast with a body; the third text is dropped.
    void showDialog(const QString &title, const QString &body, const QString &) override {
        if (presenter_)
            presenter_(context_, title, body);
    }

private:
    QPointer<QWidget> context_;
    EditMindmapToastPresenter presenter_;
};

// The editor's state when it has a value.
const EditMindmapState *editState(state::Container &container) {
    // Returns a pointer into the state the container holds, not a copy, or null while there is no
    // value. Don't keep it across an await or a change of the editor's state; generateAndInject
    // calls this again after the reply for that reason.
    const auto &value = container.read(editMindmapProvider).value();
    return value ? &*value : nullptr;
}

// None both when there is no spectrum and when the spectrum has no id yet.
std::optional<std::int64_t> spectrumIdOf(const EditMindmapState &state) {
    const SpectrumPtr spectrum = state.spectrum();
    return spectrum ? spectrum->id : std::nullopt;
}

}  // namespace

AiGenerationUiState AiGenerationUiState::copyWith(const Changes &changes) const {
    AiGenerationUiState next = *this;
    if (changes.status)
        next.status = *changes.status;
    // clearMessage wins over a message given with it; with neither, the old message stays.
    if (changes.clearMessage)
        next.message.reset();
    else if (changes.message)
        next.message = changes.message;
    // Unlike status and message, the two balance numbers are not carried over: leaving them out of
    // the changes empties them even without clearBalance.
    if (changes.clearBalance) {
        next.requiredPoints.reset();
        next.currentBalance.reset();
    } else {
        next.requiredPoints = changes.requiredPoints;
        next.currentBalance = changes.currentBalance;
    }
    return next;
}

AiGenerationUiState AiGenerationController::build(state::Ref &ref) {
    // Each build gets its own flag. The dispose callback holds a copy of the pointer, so it ends
    // the flag of its own build even if alive_ has been replaced since.
    alive_ = std::make_shared<bool>(true);
    ref.onDispose([alive = alive_] { *alive = false; });
    container_ = ref.container();
    return AiGenerationUiState{};
}

// Drops the state silently after disposal, so coroutines that finish late can call it without
// checking first.
void AiGenerationController::publish(AiGenerationUiState next) {
    if (*alive_)
        setState(std::move(next));
}

// Depends on the container, not on alive_, so a message can still appear after the panel's state
// is disposed. The context may be null and is passed on as it is.
void AiGenerationController::toast(const QPointer<QWidget> &context, const QString &title) const {
    const auto container = container_.lock();
    if (!container || container->disposed())
        return;
    const EditMindmapToastPresenter presenter = container->read(editMindmapToastPresenterProvider);
    if (presenter)
        presenter(context, title, std::nullopt);
}

// Returns false in every case, so that a caller can end with its result directly. Numbers from an
// earlier balance failure are cleared along with it.
bool AiGenerationController::fail(const QPointer<QWidget> &context, const QString &text) {
    publish(state().copyWith(
        {.status = AiGenerationUiStatus::failure, .message = text, .clearBalance = true}));
    toast(context, text);
    return false;
}

QCoro::Task<bool> AiGenerationController::retryLast(QPointer<QWidget> context) {
    // The coroutine may outlive the provider's hold on the controller.
    const auto self = shared_from_this();
    if (!lastInput_) {
        toast(context, kNoRetry);
        co_return false;
    }
    QCoro::Task<bool> retry = generateAndInject(context, *lastInput_, true);
    const bool merged = co_await std::move(retry);
    co_return merged;
}

QCoro::Task<bool> AiGenerationController::generateAndInject(QPointer<QWidget> context, QString text,
                                                            bool isRetry) {
    const auto self = shared_from_this();
    const QString input = text.trimmed();
    // Stored before the checks below, so that a request stopped because the editor was not ready
    // can be repeated by retryLast.
    lastInput_ = input;
    if (input.isEmpty())
        co_return fail(context, kBlankInput);

    const auto container = container_.lock();
    // Ends without a message, since toast needs the same container to find its presenter.
    if (!container || container->disposed())
        co_return false;
    const EditMindmapState *before = editState(*container);
    const std::optional<std::int64_t> spectrumId =
        before ? spectrumIdOf(*before) : std::optional<std::int64_t>{};
    // Nothing is sent without a spectrum id: the request carries it, and after the reply it
    // decides whether the editor still shows the map the draft was made for.
    if (!spectrumId)
        co_return fail(context, kNotReady);

    publish(state().copyWith(
        {.status = isRetry ? AiGenerationUiStatus::retrying : AiGenerationUiStatus::loading,
         .clearMessage = true,
         .clearBalance = true}));

    // Keeps the flag of the build that started this request. A later build would put a new, true
    // flag in alive_, which says nothing about the disposal of this one.
    const std::shared_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    try {
        auto request = std::make_shared<protocol::AiGenerationRequest>();
        request->spectrumId = spectrumId;
        request->inputText = input;
        request->schemaVersion = kSchemaVersion;
        request->promptVersion = kPromptVersion;
        request->modelVersion = kModelVersion;
        const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
        QCoro::Task<std::shared_ptr<protocol::AiGenerationResponse>> call =
            client->aiSpectrum.generateDraft(request);
        const std::shared_ptr<protocol::AiGenerationResponse> reply = co_await std::move(call);

        // Both are needed: the widget to show messages in and the provider's state to publish to.
        // If either is gone, the reply takes the path without the dialog.
        const bool dialogShown = !context.isNull() && *alive;
        if (!dialogShown) {
            // The server charges for a draft it delivered: it is merged even when the dialog
            // is gone, as long as the editor still shows the same spectrum; only the dialog's
            // state is dropped.
            if (!reply || !reply->success || !reply->draftPayload || container->disposed())
                co_return false;
            // Read after the wait, so the merge starts from the map with the user's edits made in
            // the meantime, not from the one the request was sent for.
            const EditMindmapState *now = editState(*container);
            if (!now || spectrumIdOf(*now) != spectrumId)
                co_return false;
            auto &editor = container->notifier(editMindmapProvider);
            const auto merge = detail::safeMergeDraftIntoCurrent(
                now->history(), now->violationMarkers(), *reply->draftPayload);
            const HistoryPtr current = now->historyPtr();
            const int count = _injectAndCount(*container, editor, current, merge);
            // Shown without a widget, as the dialog may no longer exist; no state is published on
            // this path.
            toast({}, count == 0
                          ? kInjected
                          : QStringLiteral("已注入 AI 草稿，发现 %1 条提示，请人工复核后发布")
                                .arg(count));
            co_return true;
        }
        if (!reply)
            co_return fail(context, kNoDraft);
        if (!reply->success) {
            // The helper takes the text along because a successful recharge sends the same input
            // again.
            QCoro::Task<bool> handled = _handleFailureResponse(context, reply, input);
            const bool result = co_await std::move(handled);
            co_return result;
        }
        if (!reply->draftPayload)
            co_return fail(context, kNoDraft);
        // The user may have opened another spectrum while waiting. The draft is then dropped with
        // a message rather than merged into the wrong map.
        const EditMindmapState *now = editState(*container);
        if (!now || spectrumIdOf(*now) != spectrumId)
            co_return fail(context, kStateChanged);
        auto &editor = container->notifier(editMindmapProvider);
        const auto merge = detail::safeMergeDraftIntoCurrent(
            now->history(), now->violationMarkers(), *reply->draftPayload);
        // Installs the merged map before success is published, so whoever reacts to the success
        // status finds the draft in the editor.
        const int count = _injectAndCount(*container, editor, now->historyPtr(), merge);
        publish(state().copyWith(
            {.status = AiGenerationUiStatus::success,
             .message = count == 0 ? kGenerated
                                   : QStringLiteral("已生成草稿，发现 %1 条待修复提示").arg(count),
             .clearBalance = true}));
        toast(context,
              count == 0
                  ? kInjected
                  : QStringLiteral("已注入 AI 草稿，发现 %1 条提示，请人工复核后发布").arg(count));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // With the provider gone, an exception ends here without a message or a report to the error
    // handler.
    if (!*alive)
        co_return false;
    const auto classified = app::ErrorHandler::classify(failure);
    // An error that cannot be classified leaves an empty message in the state; the handler below
    // still receives the exception itself.
    publish(state().copyWith({.status = AiGenerationUiStatus::failure,
                              .message = classified ? classified->userMessage() : QString(),
                              .clearBalance = true}));
    // With a disposed container the display gets an empty presenter and swallows whatever the
    // handler wants to show.
    ToastDisplay display(context, container->disposed()
                                      ? EditMindmapToastPresenter{}
                                      : container->read(editMindmapToastPresenterProvider));
    app::ErrorHandler::handle(failure, std::nullopt, kTag, &display);
    co_return false;
}

QCoro::Task<bool> AiGenerationController::_handleFailureResponse(
    QPointer<QWidget> context, std::shared_ptr<protocol::AiGenerationResponse> reply,
    QString input) {
    const auto self = shared_from_this();
    const QString serverMessage = reply->errorMessage.value_or(QString()).trimmed();
    // A missing code takes this branch too, as an empty optional differs from every value. The
    // server's own text is preferred; failureText fills in only when that is blank after trimming.
    if (reply->errorCode != protocol::AiGenerationErrorCode::insufficientBalance)
        co_return fail(context,
                       serverMessage.isEmpty() ? failureText(reply->errorCode) : serverMessage);

    const int requiredPoints = static_cast<int>(reply->requiredPoints.value_or(0));
    // Published before the recharge dialog opens, so the shortfall is in the state while the
    // dialog is up. A missing required amount becomes 0, while a missing balance stays missing.
    publish(state().copyWith({.status = AiGenerationUiStatus::failure,
                              .message = serverMessage.isEmpty() ? kInsufficient : serverMessage,
                              .requiredPoints = requiredPoints,
                              .currentBalance = reply->currentBalance}));
    if (context.isNull()) {
        toast(context, kInsufficient);
        co_return false;
    }
    const auto container = container_.lock();
    if (!container || container->disposed())
        co_return false;
    const ShowRechargeDialog showDialog = container->read(showRechargeDialogProvider);
    // Stays empty when no dialog is provided or the dialog ends without an answer; both are
    // treated like a cancelled recharge.
    std::optional<bool> recharged;
    if (showDialog) {
        QCoro::Task<std::optional<bool>> dialog =
            showDialog(context, requiredPoints, reply->currentBalance, kRechargeReason);
        recharged = co_await std::move(dialog);
    }
    if (recharged.value_or(false) && !context.isNull()) {
        // Runs the whole request again, including the checks on the editor. If the balance is
        // still too low it comes back to this method and asks once more, so each further round
        // needs another confirmed recharge.
        QCoro::Task<bool> retry = generateAndInject(context, input, true);
        const bool merged = co_await std::move(retry);
        co_return merged;
    }
    toast(context, kRechargeCancelled);
    co_return false;
}

// Installs the merge as new history and spectrum objects built from copies, then returns the
// number of validation messages. The editor must have a spectrum, since it is dereferenced here;
// callers ensure this by matching the spectrum id first.
int AiGenerationController::_injectAndCount(state::Container &container,
                                            EditMindmapNotifier &editor, const HistoryPtr &current,
                                            const AiDraftMergeResult &merge) {
    const EditMindmapState &now = editor.current();
    auto next = std::make_shared<History>(*current);
    next->nodes = NodeSequence::fromNodes(merge.nodes);
    next->rootOrder = merge.rootOrder;
    // Never goes from true to false: an order already authoritative stays so, and any non-empty
    // merged order makes it so.
    next->rootOrderAuthoritative = current->rootOrderAuthoritative || !merge.rootOrder.isEmpty();
    // Only the added nodes join those already dirty; untouched old nodes are not marked. insert
    // returns the enlarged set, so its result has to be assigned.
    OrderedIdSet dirty = current->dirtyNodeIds;
    for (const QUuid &id : merge.addedNodeIds)
        dirty = dirty.insert(id);
    next->dirtyNodeIds = dirty;
    next->solutionFlows = FlowList::fromRange(merge.solutionFlows);

    auto spectrum = std::make_shared<protocol::Spectrum>(*now.spectrum());
    spectrum->nodes.clear();
    // The spectrum and the history share the same node objects, and the flows below likewise. The
    // cast only drops const to fit the field type; changing a node through the spectrum would
    // change the history too.
    for (const auto &node : merge.nodes)
        spectrum->nodes.append(std::const_pointer_cast<protocol::ServerNode>(node));
    spectrum->rootNodeOrder = merge.rootOrder;
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    for (const auto &flow : merge.solutionFlows)
        flows.append(std::const_pointer_cast<protocol::SolutionFlow>(flow));
    spectrum->solutionFlows = flows;

    const HistoryPtr installed = next;
    // The map before the merge and the merged one are handed over together, in that order, along
    // with the spectrum and markers that match the merged one.
    editor.resetHistory({current, installed}, spectrum, false, merge.violationMarkers, 1, false);

    // The count of the map as installed, with the markers of the new state.
    const ValidateNodeWithContext validate = container.read(validateNodeWithContextProvider);
    // Without a validator the result is 0, which callers word the same as a draft without
    // messages.
    if (!validate)
        return 0;
    const EditMindmapState &after = editor.current();
    const QList<NodeRefPtr> refs = after.history().problemContentNodeRefs.to<QList<NodeRefPtr>>();
    const QList<FlowPtr> entryFlows = after.history().solutionFlows.to<QList<FlowPtr>>();
    int count = 0;
    // Covers every node of the merged map, not just the added ones, so problems that were there
    // before the draft are in the number too.
    for (const auto &node : after.history().nodes)
        count += int(validate(*node, refs, entryFlows, after.violationMarkers()).messages().size());
    return count;
}

// Computes the merged map without changing its inputs. Current content keeps its ids and comes
// first; draft content is copied and renamed where needed. The id maps are filled before the flows
// and markers are copied, because those refer to nodes, problems and segments by id.
AiDraftMergeResult
detail::safeMergeDraftIntoCurrent(const History &current, const ViolationMarkers &markers,
                                  const protocol::AiGenerationDraftPayload &draft) {
    AiDraftMergeResult result;
    result.nodes = current.nodes.toList();
    result.solutionFlows = current.solutionFlows.to<QList<FlowPtr>>();
    result.rootOrder = current.rootOrder;

    // Node ids.
    QSet<QUuid> nodeIds;
    for (const auto &node : current.nodes)
        nodeIds.insert(node->id);
    QHash<QUuid, QUuid> nodeMap;
    for (const auto &node : draft.nodes) {
        QUuid id = node->id;
        // A draft id is kept unless it is taken. With A and B in the map and B and C in the draft,
        // B gets a new id N while C stays C. nodeMap then holds B to N and C to C: unchanged ids
        // are entered too, so it also tells which ids belong to the draft.
        while (nodeIds.contains(id))
            id = QUuid::createUuid();
        nodeIds.insert(id);
        nodeMap.insert(node->id, id);
    }

    // Temporary ids in use.
    QSet<QString> tempIds;
    for (const auto &node : current.nodes)
        for (const auto &problem : node->problems)
            if (problem && problem->content && problem->content->tempId) {
                const QString tempId = problem->content->tempId->trimmed();
                if (!tempId.isEmpty())
                    tempIds.insert(tempId);
            }
    QHash<QString, QString> tempMap;
    // Each result is reserved at once, so no two calls can return the same id.
    const auto newTempId = [&tempIds]() {
        QString id = freshUuid();
        while (tempIds.contains(id))
            id = freshUuid();
        tempIds.insert(id);
        return id;
    };

    QList<ConstNodePtr> draftCopies;
    for (const auto &node : draft.nodes) {
        // This copies the node but only the pointers to its problems, so a problem must be copied
        // as well before it is changed, or the server's reply would change with it.
        auto copy = std::make_shared<protocol::ServerNode>(*node);
        copy->id = nodeMap.value(node->id);
        for (QUuid &child : copy->childrenIds)
            child = mapped(nodeMap, child);
        for (auto &problem : copy->problems) {
            if (!problem || !problem->content)
                continue;
            QString draftTempId = problem->content->tempId.value_or(QString()).trimmed();
            // A blank id gets a throwaway key, so each such problem receives a temporary id of its
            // own. Problems sharing a non-blank draft id share the new one as well.
            if (draftTempId.isEmpty())
                draftTempId = freshUuid();
            if (!tempMap.contains(draftTempId))
                tempMap.insert(draftTempId, newTempId());
            auto content = std::make_shared<protocol::ProblemContent>(*problem->content);
            // Both content ids are removed, so a draft problem is known by its new temporary id
            // alone and cannot be taken for stored content.
            content->id.reset();
            content->tempId = tempMap.value(draftTempId);
            auto problemCopy = std::make_shared<protocol::Problem>(*problem);
            problemCopy->contentId.reset();
            problemCopy->content = content;
            problemCopy->needUpdate = true;
            problem = problemCopy;
        }
        draftCopies.append(copy);
    }

    // Root order.
    QList<QUuid> draftRoots = draft.rootNodeOrder;
    // Without a given order, the roots are the nodes that no draft node lists as a child, in draft
    // order. For A with child B, then B and C, that gives A, C.
    if (draftRoots.isEmpty()) {
        QSet<QUuid> children;
        for (const auto &node : draft.nodes)
            for (const QUuid &child : node->childrenIds)
                children.insert(child);
        for (const auto &node : draft.nodes)
            if (!children.contains(node->id))
                draftRoots.append(node->id);
    }
    // Draft roots follow the existing ones, under their new ids and without repeats: roots B and C
    // with B renamed to N, added to A, give A, N, C.
    for (const QUuid &root : draftRoots) {
        const QUuid id = mapped(nodeMap, root);
        if (!result.rootOrder.contains(id))
            result.rootOrder.append(id);
    }

    // Flow and segment ids.
    QSet<QUuid> flowIds;
    QSet<QUuid> segmentIds;
    for (const auto &flow : result.solutionFlows) {
        flowIds.insert(flow->id);
        for (const auto &segment : flow->segments)
            segmentIds.insert(segment->id);
    }
    QHash<QUuid, QUuid> flowMap;
    QHash<QUuid, QUuid> segmentMap;
    // A pass of its own, so that segmentMap is complete before any edge or reference is rewritten,
    // whatever order the flows and segments come in.
    for (const auto &flow : draft.solutionFlows) {
        const QUuid flowId = flowIds.contains(flow->id) ? freshIdOutside(flowIds) : flow->id;
        flowIds.insert(flowId);
        flowMap.insert(flow->id, flowId);
        for (const auto &segment : flow->segments) {
            const QUuid segmentId =
                segmentIds.contains(segment->id) ? freshIdOutside(segmentIds) : segment->id;
            segmentIds.insert(segmentId);
            segmentMap.insert(segment->id, segmentId);
        }
    }

    for (const auto &flow : draft.solutionFlows) {
        auto copy = std::make_shared<protocol::SolutionFlow>(*flow);
        copy->id = flowMap.value(flow->id);
        if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem) {
            // Looked up trimmed because the keys were trimmed when tempMap was filled. A reference
            // that names no draft problem keeps its text exactly as it came.
            copy->scopeRefId = tempMap.value(flow->scopeRefId.trimmed(), flow->scopeRefId);
        } else {
            const QString lower = flow->scopeRefId.toLower();
            const QUuid scopeNode = QUuid::fromString(lower);
            // Text that is not a UUID stays as copied. A valid id is written in lower case,
            // renamed if it belongs to a draft node and otherwise left pointing at the same node.
            if (!scopeNode.isNull())
                copy->scopeRefId =
                    nodeMap.contains(scopeNode) ? idText(nodeMap.value(scopeNode)) : lower;
        }
        // The copied flow still shares its segments, claims, edges and references with the draft,
        // so each is copied before its ids are rewritten and then put back in its place.
        for (auto &segment : copy->segments) {
            auto segmentCopy = std::make_shared<protocol::SolutionSegment>(*segment);
            segmentCopy->id = mapped(segmentMap, segment->id);
            for (auto &claim : segmentCopy->matchClaims) {
                auto claimCopy = std::make_shared<protocol::SolutionMatchClaim>(*claim);
                if (claimCopy->targetSubtypeNodeId)
                    claimCopy->targetSubtypeNodeId =
                        mapped(nodeMap, *claimCopy->targetSubtypeNodeId);
                claim = claimCopy;
            }
            segment = segmentCopy;
        }
        for (auto &edge : copy->edges) {
            auto edgeCopy = std::make_shared<protocol::SolutionSegmentEdge>(*edge);
            edgeCopy->fromSegmentId = mapped(segmentMap, edge->fromSegmentId);
            edgeCopy->toSegmentId = mapped(segmentMap, edge->toSegmentId);
            edge = edgeCopy;
        }
        for (auto &reference : copy->refs) {
            auto referenceCopy = std::make_shared<protocol::SolutionFlowNodeRef>(*reference);
            // Set to the flow that contains the reference, whatever flow id the draft gave.
            referenceCopy->flowId = copy->id;
            referenceCopy->ownerNodeId = mapped(nodeMap, reference->ownerNodeId);
            referenceCopy->refParentSegmentId = mapped(segmentMap, reference->refParentSegmentId);
            referenceCopy->refedNodeId = mapped(nodeMap, reference->refedNodeId);
            reference = referenceCopy;
        }
        result.solutionFlows.append(copy);
    }

    // Markers, one per key.
    result.violationMarkers = markers;
    QSet<QString> keys;
    for (const auto &marker : markers)
        if (marker)
            keys.insert(markerKey(*marker));
    for (const auto &marker : draft.violationMarkers) {
        auto copy = std::make_shared<protocol::ViolationMarker>(*marker);
        if (copy->nodeId)
            copy->nodeId = mapped(nodeMap, *copy->nodeId);
        // Built after the node id is mapped. If the draft's node B became N, its marker is
        // compared as one for N and is not lost to an existing marker for the map's own B. On
        // equal keys the marker already present stays.
        const QString key = markerKey(*copy);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        result.violationMarkers.append(copy);
    }

    for (const auto &copy : draftCopies) {
        result.nodes.append(copy);
        // Records the final ids, which _injectAndCount uses to mark the added nodes dirty.
        result.addedNodeIds.append(copy->id);
    }
    return result;
}

}  // namespace authoring
