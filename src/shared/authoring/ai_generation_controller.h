#pragma once

// Sends the author's free text to the server's draft generator and merges the returned draft
// (nodes, root order, solution flows, moderation markers) into the open map as new content, as
// one undoable step; the AI dialog shows the controller's state.

#include "lib/state/state.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace protocol {
struct AiGenerationDraftPayload;
struct AiGenerationResponse;
}  // namespace protocol

namespace authoring {

class EditMindmapNotifier;

enum class AiGenerationUiStatus { idle, loading, retrying, success, failure };

struct AiGenerationUiState {
    AiGenerationUiStatus status = AiGenerationUiStatus::idle;
    std::optional<QString> message;
    // Insufficient balance only.
    std::optional<int> requiredPoints;
    std::optional<std::int64_t> currentBalance;

    // `clearMessage` empties the message, else a given one replaces it; `clearBalance` empties
    // both point fields, else the given values are taken (none given clears them too).
    struct Changes {
        std::optional<AiGenerationUiStatus> status;
        std::optional<QString> message;
        std::optional<int> requiredPoints;
        std::optional<std::int64_t> currentBalance;
        bool clearMessage = false;
        bool clearBalance = false;
    };
    AiGenerationUiState copyWith(const Changes &changes) const;

    friend bool operator==(const AiGenerationUiState &, const AiGenerationUiState &) = default;
};

// The draft merged over the current snapshot.
struct AiDraftMergeResult {
    QList<ConstNodePtr> nodes;
    RootOrder rootOrder;
    QList<FlowPtr> solutionFlows;
    ViolationMarkers violationMarkers;
    // The ids of the added nodes, in draft order.
    QList<QUuid> addedNodeIds;
};

namespace detail {
// The draft added to the snapshot without touching what is there: every draft id that collides
// with one in use is replaced and followed everywhere it is referred to.
AiDraftMergeResult safeMergeDraftIntoCurrent(const History &current,
                                             const ViolationMarkers &markers,
                                             const protocol::AiGenerationDraftPayload &draft);
}  // namespace detail

class AiGenerationController : public state::Notifier<AiGenerationUiState>,
                               public std::enable_shared_from_this<AiGenerationController> {
public:
    // True when a draft was merged. `context` is the AI dialog: the recharge dialog opens over
    // it, and its state is published only while it is shown.
    QCoro::Task<bool> generateAndInject(QPointer<QWidget> context, QString text,
                                        bool isRetry = false);
    // Reruns the last input as a retry.
    QCoro::Task<bool> retryLast(QPointer<QWidget> context);

    // The last input, trimmed; none before the first call.
    const std::optional<QString> &lastInput() const { return lastInput_; }

protected:
    AiGenerationUiState build(state::Ref &ref) override;

private:
    QCoro::Task<bool> _handleFailureResponse(QPointer<QWidget> context,
                                             std::shared_ptr<protocol::AiGenerationResponse> reply,
                                             QString input);
    // Installs the current entry and the merged one as the whole history (undo returns to the
    // map before the draft), then counts the validation messages of the merged map.
    static int _injectAndCount(state::Container &container, EditMindmapNotifier &editor,
                               const HistoryPtr &current, const AiDraftMergeResult &merge);
    bool fail(const QPointer<QWidget> &context, const QString &text);
    void publish(AiGenerationUiState next);
    void toast(const QPointer<QWidget> &context, const QString &title) const;

    std::optional<QString> lastInput_;
    std::weak_ptr<state::Container> container_;
    // False once the provider released the controller.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(false);
};

// Released when nothing observes it.
inline const state::NotifierProvider<AiGenerationController>
    aiGenerationControllerProvider("aiGenerationControllerProvider", state::Lifetime::autoDispose);

}  // namespace authoring
