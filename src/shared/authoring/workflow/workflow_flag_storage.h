#pragma once

// The author's private flags on nodes, kept in this machine's preferences per spectrum and never
// sent anywhere: "workflow_flags_" + spectrum id holds a JSON array of the flagged node ids in
// the order they were flagged (the remarks are in workflow_remark_storage.h).
//
// No operation fails towards its caller: a damaged value reads as empty (and is logged), a failed
// write is logged and dropped. Each write reads the whole value, changes one entry and stores it
// back without suspending in between, so writes to one key take effect in the order started.

#include "services/core/preferences.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>

namespace authoring {

QString workflowFlagsKey(std::int64_t spectrumId);

// Flagged node ids (canonical UUID text), in the order they were flagged, without repeats.
using WorkflowFlagSet = QStringList;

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

// The canonical text a node id is stored under.
QString workflowNodeKey(const QUuid &nodeId);

}  // namespace authoring
