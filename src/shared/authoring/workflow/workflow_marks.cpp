/*
 * Both notifiers load their value from a store obtained through a provider. A change goes to the
 * store first, is read back from it, and only then becomes the shown state, so the views follow
 * what was kept, not what was asked for.
 */
#include "shared/authoring/workflow/workflow_marks.h"

namespace authoring {

QCoro::Task<WorkflowFlagSet> WorkflowFlags::buildAsync(state::Ref &ref) {
    const auto storage = ref.read(workflowFlagStorageProvider);
    co_return co_await storage->getFlaggedNodeIds(spectrumId_);
}

QCoro::Task<> WorkflowFlags::toggle(QUuid nodeId) {
    // Kept alive until the write is read back, even when the provider goes meanwhile.
    const auto self = shared_from_this();
    const auto storage = ref().read(workflowFlagStorageProvider);
    co_await storage->toggleFlag(spectrumId_, nodeId);
    WorkflowFlagSet flags = co_await storage->getFlaggedNodeIds(spectrumId_);
    setState(state::AsyncValue<WorkflowFlagSet>::data(std::move(flags)));
}

QCoro::Task<WorkflowRemarkMap> WorkflowRemarks::buildAsync(state::Ref &ref) {
    const auto storage = ref.read(workflowRemarkStorageProvider);
    co_return co_await storage->getRemarks(spectrumId_);
}

QCoro::Task<> WorkflowRemarks::setRemark(QUuid nodeId, std::optional<QString> remark) {
    const auto self = shared_from_this();
    const auto storage = ref().read(workflowRemarkStorageProvider);
    // Empty text and no remark become the same request here, and the store answers both by
    // removing the entry.
    if (remark && remark->isEmpty())
        remark.reset();
    co_await storage->setRemark(spectrumId_, nodeId, std::move(remark));
    // The whole map is read again, not patched, so it carries the remarks of the spectrum's other
    // nodes too.
    WorkflowRemarkMap remarks = co_await storage->getRemarks(spectrumId_);
    setState(state::AsyncValue<WorkflowRemarkMap>::data(std::move(remarks)));
}

}  // namespace authoring
