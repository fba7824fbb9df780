#pragma once

// The split workspace's session-wide state: its layout and pane shares (kept in the
// preferences across runs), the node shown in the right pane, and whether that pane edits or
// previews it.

#include "lib/state/state.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace protocol {
struct ServerNode;
}

namespace tools {

enum class WorkspaceLayout { single, dual };

inline constexpr const char *workspaceLayoutKey = "workspace_layout_v1";
inline constexpr const char *workspaceSplitRatiosKey = "workspace_split_ratios_v1";
inline constexpr double workspacePaneMinShare = 0.25;

QString workspaceLayoutName(WorkspaceLayout layout);
// "triple", a layout of earlier versions, reads as dual; anything else unknown gives nothing.
std::optional<WorkspaceLayout> decodeWorkspaceLayout(const QString &text);
// The numbers of a JSON array; nothing for text that is empty, malformed or not an array.
// Elements that are not finite numbers are skipped: one infinity would make every share NaN.
std::optional<QList<double>> decodeSplitRatios(const QString &text);

struct WorkspaceLayoutState {
    WorkspaceLayout layout = WorkspaceLayout::dual;
    QList<double> splitRatios{0.42, 0.58};

    WorkspaceLayoutState copyWith(std::optional<WorkspaceLayout> nextLayout,
                                  std::optional<QList<double>> nextRatios = std::nullopt) const {
        return {nextLayout.value_or(layout), nextRatios.value_or(splitRatios)};
    }
    friend bool operator==(const WorkspaceLayoutState &, const WorkspaceLayoutState &) = default;
};

// Failures of the preferences store pass on to the caller; state set before a failed write
// stays.
class WorkspaceLayoutNotifier : public state::Notifier<WorkspaceLayoutState> {
public:
    // Switches from the stored layout (the state's when none is stored); to single it also sets
    // the right pane to edit.
    void toggleLayout();
    void setLayout(WorkspaceLayout layout);
    void saveSplitRatios(const QList<double> &ratios);

protected:
    // The defaults at once; the stored values one turn of the event loop later.
    WorkspaceLayoutState build(state::Ref &ref) override;

private:
    void _restore();
};

inline const state::NotifierProvider<WorkspaceLayoutNotifier>
    workspaceLayoutProvider("workspaceLayoutProvider");

enum class WorkspaceRightPaneMode { preview, edit };

class WorkspaceRightPaneModeNotifier : public state::Notifier<WorkspaceRightPaneMode> {
public:
    void setEdit() { setState(WorkspaceRightPaneMode::edit); }
    void setPreview() { setState(WorkspaceRightPaneMode::preview); }

protected:
    WorkspaceRightPaneMode build(state::Ref &) override { return WorkspaceRightPaneMode::edit; }
};

inline const state::NotifierProvider<WorkspaceRightPaneModeNotifier>
    workspaceRightPaneModeProvider("workspaceRightPaneModeProvider");

using ConstServerNodePtr = std::shared_ptr<const protocol::ServerNode>;

struct WorkspaceSelectedNodeState {
    ConstServerNodePtr node;
    ConstServerNodePtr parentNode;  // the parent through which it was selected, if known

    friend bool operator==(const WorkspaceSelectedNodeState &,
                           const WorkspaceSelectedNodeState &) = default;
};

class WorkspaceSelectedNode : public state::Notifier<std::optional<WorkspaceSelectedNodeState>> {
public:
    void set(ConstServerNodePtr node, ConstServerNodePtr parentNode = nullptr);
    // Also sets the right pane back to edit.
    void clear();

protected:
    std::optional<WorkspaceSelectedNodeState> build(state::Ref &) override { return {}; }
};

inline const state::NotifierProvider<WorkspaceSelectedNode>
    workspaceSelectedNodeProvider("workspaceSelectedNodeProvider");

// ---- Pane geometry ----

namespace detail {

// `count` shares summing to 1: the first `count` given (padded with 1.0), each one not above 0
// counted as 1.0; equal shares for an empty list.
QList<double> _normalizeRatios(const QList<double> &ratios, int count);
// Pixel extents of the panes for the shares at the width, each raised to its minimum share;
// the overflow is taken from the panes with room in proportion to it, a shortfall goes to the
// first pane.
QList<double> _resolveExtents(const QList<double> &minShares, const QList<double> &shares,
                              double width);
// Each extent's share of their total; nothing without extents or a positive total.
std::optional<QList<double>> _ratiosFromRegions(const QList<double> &extents);

}  // namespace detail

}  // namespace tools
