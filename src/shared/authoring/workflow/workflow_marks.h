#pragma once

// The flagged nodes and the remarks of one spectrum, read from this machine's store when first
// watched and again after each of their own writes. Writes made elsewhere (another view's notifier
// of the same spectrum after it was disposed and rebuilt, say) show on the next rebuild.

#include "lib/state/async.h"
#include "shared/authoring/workflow/workflow_remark_storage.h"

#include <memory>

namespace authoring {

// The one store of each kind; tests override them with a store of their own.
inline const state::Provider<std::shared_ptr<const WorkflowFlagStorage>>
    workflowFlagStorageProvider("workflowFlagStorageProvider",
                                [](state::Ref &) -> std::shared_ptr<const WorkflowFlagStorage> {
                                    return std::make_shared<WorkflowFlagStorage>();
                                });
inline const state::Provider<std::shared_ptr<const WorkflowRemarkStorage>>
    workflowRemarkStorageProvider("workflowRemarkStorageProvider",
                                  [](state::Ref &) -> std::shared_ptr<const WorkflowRemarkStorage> {
                                      return std::make_shared<WorkflowRemarkStorage>();
                                  });

class WorkflowFlags : public state::AsyncNotifier<WorkflowFlagSet> {
public:
    explicit WorkflowFlags(std::int64_t spectrumId)
        : spectrumId_(spectrumId) {}

    std::int64_t spectrumId() const { return spectrumId_; }
    // Flags or unflags the node, then shows the set read back from the store.
    QCoro::Task<> toggle(QUuid nodeId);

protected:
    QCoro::Task<WorkflowFlagSet> buildAsync(state::Ref &ref) override;

private:
    std::int64_t spectrumId_;
};

class WorkflowRemarks : public state::AsyncNotifier<WorkflowRemarkMap> {
public:
    explicit WorkflowRemarks(std::int64_t spectrumId)
        : spectrumId_(spectrumId) {}

    std::int64_t spectrumId() const { return spectrumId_; }
    // An absent or empty remark removes the node's remark; then shows the map read back.
    QCoro::Task<> setRemark(QUuid nodeId, std::optional<QString> remark);

protected:
    QCoro::Task<WorkflowRemarkMap> buildAsync(state::Ref &ref) override;

private:
    std::int64_t spectrumId_;
};

// One provider per spectrum id, equal for equal ids, named "workflowFlagsProvider(<id>)"; gone
// when no view watches it (the stored marks stay).
inline const auto workflowFlagsProvider = state::notifierFamily<std::int64_t, WorkflowFlags>(
    "workflowFlagsProvider",
    [](const std::int64_t &spectrumId) { return std::make_shared<WorkflowFlags>(spectrumId); },
    state::Lifetime::autoDispose);

inline const auto workflowRemarksProvider = state::notifierFamily<std::int64_t, WorkflowRemarks>(
    "workflowRemarksProvider",
    [](const std::int64_t &spectrumId) { return std::make_shared<WorkflowRemarks>(spectrumId); },
    state::Lifetime::autoDispose);

}  // namespace authoring
