#pragma once

// Hosts and notifiers of the mind-map editor built later; until then the hosts show their
// child and the notifiers hold their cleared values.

#include "app/later/later_page.h"
#include "lib/state/state.h"

#include <QUuid>

#include <optional>

namespace app {

// The workspace's menu bar around the signed-in home.
class AppMenuHost : public later::LaterHost {
    Q_OBJECT

public:
    explicit AppMenuHost(QWidget *child)
        : LaterHost(QStringLiteral("AppMenuHost"), child) {}
};

// The command palette and the keyboard shortcuts around the routed pages.
class AppShortcutsHost : public later::LaterHost {
    Q_OBJECT

public:
    explicit AppShortcutsHost(QWidget *child)
        : LaterHost(QStringLiteral("AppShortcutsHost"), child) {}
    // Whether an overlay covers the page that holds the host: commands do nothing meanwhile.
    bool isCovered() const { return covered_; }
    void setCovered(bool covered) { covered_ = covered; }

private:
    bool covered_ = false;
};

class WorkspaceSelectedNode : public state::Notifier<std::optional<QUuid>> {
public:
    void clear() { setState(std::nullopt); }

protected:
    std::optional<QUuid> build(state::Ref &) override { return std::nullopt; }
};

class ContextMenuTargetNode : public state::Notifier<std::optional<QUuid>> {
public:
    void clear() { setState(std::nullopt); }

protected:
    std::optional<QUuid> build(state::Ref &) override { return std::nullopt; }
};

enum class WorkspaceRightPaneMode { edit, preview };

class WorkspaceRightPaneModeNotifier : public state::Notifier<WorkspaceRightPaneMode> {
public:
    void setEdit() { setState(WorkspaceRightPaneMode::edit); }

protected:
    WorkspaceRightPaneMode build(state::Ref &) override { return WorkspaceRightPaneMode::edit; }
};

inline const state::NotifierProvider<WorkspaceSelectedNode>
    workspaceSelectedNodeProvider("workspaceSelectedNodeProvider");
inline const state::NotifierProvider<ContextMenuTargetNode>
    contextMenuTargetNodeProvider("contextMenuTargetNodeProvider");
inline const state::NotifierProvider<WorkspaceRightPaneModeNotifier>
    workspaceRightPaneModeProvider("workspaceRightPaneModeProvider");

}  // namespace app
