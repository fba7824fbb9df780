#pragma once

// The author's private remarks on nodes, kept in this machine's preferences per spectrum and
// never sent anywhere: "workflow_remarks_" + spectrum id holds a JSON object node id → remark,
// without empty remarks. Like the flags, nothing here fails towards its caller, and writes to one
// key take effect in the order started.

#include "shared/authoring/workflow/workflow_flag_storage.h"

#include <QMap>

#include <optional>

namespace authoring {

QString workflowRemarksKey(std::int64_t spectrumId);

// Node id (canonical UUID text) → remark; never holds an empty remark.
using WorkflowRemarkMap = QMap<QString, QString>;

class WorkflowRemarkStorage {
public:
    explicit WorkflowRemarkStorage(app::PreferencesOpener opener = {})
        : opener_(std::move(opener)) {}

    QCoro::Task<WorkflowRemarkMap> getRemarks(std::int64_t spectrumId) const;
    // An absent or empty remark removes the node's entry.
    QCoro::Task<> setRemark(std::int64_t spectrumId, QUuid nodeId,
                            std::optional<QString> remark) const;

    WorkflowRemarkMap readRemarks(std::int64_t spectrumId) const;

private:
    app::PreferencesOpener opener_;
};

}  // namespace authoring
