#pragma once

// The two bodies of the node editor page below title and tags: the problem tabs of a problem
// node and the introduction of a section node. Each is a plain pass-through that hands the
// page's pieces to the view it holds.

#include "features/node_editor/pending_node_problem_and_flow_focus.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/content_state.h"
#include "services/node_editing/node_edit_transaction.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct CosIndex;
}  // namespace protocol

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace node_editor {

class NodeEditorOverlayBridge;
class ProblemEditorTabsView;
class SectionEditorBody;

// The section editor's views that the page measures for the overlay; the section editor sets
// them once it has built them, and the page makes a new set for a new node.
struct SectionEditorKeys {
    QPointer<QWidget> editor;
    QPointer<QWidget> primaryAnchor;
    QPointer<QWidget> secondaryAnchor;
};

using AnchorKeySetter = std::function<void(QWidget *)>;
using FlowDraftCallback =
    std::function<void(const QString &scopeRefId, node_editing::SolutionFlowPtr flow)>;
using PendingFocusConsumed = std::function<void(int sequence)>;
using SectionMediaList = QList<std::shared_ptr<protocol::CosIndex>>;

class ProblemEditorBranch : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        node_editing::ContentInitArgsPtr args;
        QString sessionId;
        std::shared_ptr<node_editing::NodeEditTransaction> transaction;
        AnchorKeySetter onPrimaryAnchor;
        AnchorKeySetter onSecondaryAnchor;
        FlowDraftCallback onFlowDraft;
        bool active = true;
        std::optional<PendingNodeProblemAndFlowFocus> pendingFocus;
        PendingFocusConsumed onPendingFocusConsumed;
    };

    explicit ProblemEditorBranch(Inputs inputs, QWidget *parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs &inputs() const;
    ProblemEditorTabsView *tabsView() const { return tabs_; }

private:
    ProblemEditorTabsView *tabs_;
};

class SectionEditorBranch : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        node_editing::ContentInitArgsPtr args;
        node_editing::ContentState content;
        QPointer<rich_text::Controller> controller;
        std::shared_ptr<SectionEditorKeys> keys;
        QPointer<NodeEditorOverlayBridge> bridge;
        QString sessionId;
        std::shared_ptr<node_editing::NodeEditTransaction> transaction;
        // Shared with the page's snapshot: the section editor adds and removes media here.
        std::shared_ptr<SectionMediaList> media;
        std::function<QString()> titleDeltaJson;
        bool active = true;
        std::optional<PendingNodeProblemAndFlowFocus> pendingFocus;
        PendingFocusConsumed onPendingFocusConsumed;
    };

    explicit SectionEditorBranch(Inputs inputs, QWidget *parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs &inputs() const;
    SectionEditorBody *body() const { return body_; }

private:
    SectionEditorBody *body_;
};

}  // namespace node_editor
