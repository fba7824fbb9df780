#pragma once

// The node editor's process-wide metrics observer. The editor views obtain it at their overlay
// layout and session-pool reporting points; nothing records into it yet and nothing reads it.

#include <QHash>
#include <QString>

namespace node_editing {

class NodeEditorStage0MetricsObserver {
public:
    NodeEditorStage0MetricsObserver(const NodeEditorStage0MetricsObserver &) = delete;
    NodeEditorStage0MetricsObserver &operator=(const NodeEditorStage0MetricsObserver &) = delete;

private:
    friend NodeEditorStage0MetricsObserver &nodeEditorStage0MetricsObserver();
    NodeEditorStage0MetricsObserver() = default;

    struct SessionCounters {
        QHash<QString, int> counts;
    };
    // Per editor session.
    QHash<QString, SessionCounters> counters_;
    QHash<QString, QHash<QString, bool>> flags_;
    QHash<QString, QHash<QString, double>> values_;
};

// Created at first use.
NodeEditorStage0MetricsObserver &nodeEditorStage0MetricsObserver();

}  // namespace node_editing
