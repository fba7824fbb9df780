#pragma once

// The author's private marks on nodes, kept in this machine's preferences per spectrum and never
// sent anywhere: the flagged nodes ("workflow_flags_" + spectrum id, a JSON array of node ids in
// the order they were flagged) and the remarks ("workflow_remarks_" + spectrum id, a JSON object
// node id → non-empty remark).
//
// No operation fails towards its caller: a damaged value reads as empty (and is logged), a failed
// write is logged and dropped. Each write reads the whole value, changes one entry and stores it
// back without suspending in between, so writes to one key take effect in the order started.

#include "app/core/preferences.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace edit_mindmap {

QString workflowFlagsKey(std::int64_t spectrumId);
QString workflowRemarksKey(std::int64_t spectrumId);

// Flagged node ids (canonical UUID text), in the order they were flagged, without repeats.
using WorkflowFlagSet = QStringList;
// Node id (canonical UUID text) → remark; never holds an empty remark.
using WorkflowRemarkMap = QMap<QString, QString>;

class WorkflowFlagStorage {
public:
    // Tests give their own store; the default opens the user's preferences.
    explicit WorkflowFlagStorage(app::PreferencesOpener opener = {})
        : opener_(std::move(opener)) {}

    QCoro::Task<WorkflowFlagSet> getFlaggedNodeIds(std::int64_t spectrumId) const;
    // Unflags a flagged node, else flags it at the end.
    QCoro::Task<> toggleFlag(std::int64_t spectrumId, QUuid nodeId) const;

    WorkflowFlagSet readFlags(std::int64_t spectrumId) const;

private:
    app::PreferencesOpener opener_;
};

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

// The canonical text a node id is stored under.
QString workflowNodeKey(const QUuid &nodeId);

}  // namespace edit_mindmap
