#pragma once

// The page of the two mind-map routes: writes the route's values into the route providers one
// event-loop turn after it is painted as the topmost page, shows a loading page until they
// match, then the split workspace from a width of 1100, else the single editing page. Crossing
// the width keeps the node editor panel of the workspace, with its unconfirmed drafts, for the
// next workspace; a change of route values ends it. From the first such switch the page also
// holds the editing session's own state, which both layouts watch, so that it is not disposed
// and loaded afresh between the old layout's last watcher and the new one's first.

#include "lib/state_widgets/consumer.h"
#include "services/config/mindmap_editor_mode.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace app {

class NodeEditorPanelKeeper;

struct MindmapRouteValues {
    MindmapEditorMode mode = MindmapEditorMode::editable;
    std::optional<std::int64_t> spectrumId;
    std::optional<std::int64_t> spectrumProductId;
    std::optional<std::int64_t> publishedSpectrumVersion;
    std::optional<QString> editorSessionId;
    friend bool operator==(const MindmapRouteValues &, const MindmapRouteValues &) = default;
};

class MindmapEditPageWrapper : public QWidget {
    Q_OBJECT

public:
    explicit MindmapEditPageWrapper(MindmapRouteValues values, QWidget *parent = nullptr);

    static bool shouldResetWorkspaceSelectionOnRouteSync(const MindmapRouteValues &current,
                                                         const MindmapRouteValues &target);

    QWidget *content() const { return content_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    MindmapRouteValues watched();
    void refresh();
    void syncRouteProviders();
    void holdSessionState();
    void releaseSessionState();

    MindmapRouteValues target_;
    state::Consumer consumer_;
    QPointer<QWidget> content_;
    NodeEditorPanelKeeper *keeper_ = nullptr;
    std::vector<state::Subscription> sessionHolds_;
    QSet<const state::ProviderBase *> heldProviders_;
    int contentKind_ = -1;
    bool syncScheduled_ = false;
};

}  // namespace app
