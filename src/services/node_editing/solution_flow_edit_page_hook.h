#pragma once

// The full-page flow editor as the node editors open it: a provider that the application fills
// with the flow editor and tests answer. The editors only hand it the scope, the place to start
// at and the actions the flow's texts need from the problem they belong to.

#include "lib/state/state.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_transaction.h"
#include "services/node_editing/solution_flow_scope.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace rich_text {
class Controller;
class EmbedBuilder;
}  // namespace rich_text

namespace node_editing {

struct SolutionFlowEditPageArgs {
    // The embed builders of the content the flow belongs to, for the flow's rich texts.
    std::vector<std::shared_ptr<const rich_text::EmbedBuilder>> embedBuilders;
    ConstIndexPtr index;
    // The flow to edit; none starts a new one.
    SolutionFlowPtr flow;
    // Where to start: a focus field, a segment, a step.
    std::optional<QString> initialField;
    std::optional<QUuid> initialSegmentId;
    std::optional<QString> initialStepKey;
    // Media put into the flow's texts, registered against the owner of the scope.
    std::function<void(rich_text::Controller *)> insertImage;
    std::function<void(rich_text::Controller *)> insertVideo;
    // Opens the preview of a node the flow's texts refer to.
    std::function<void(ConstNodePtr)> previewNode;
    QUuid nodeId;
    protocol::SolutionFlowScopeKind scopeKind{};
    QString scopeRefId;
    // The problem's content as Delta JSON text, unsaved edits included.
    std::optional<QString> problemContentDelta;
};

// Pushes the flow editor for one scope; completes with the saved flow, or none when the author
// leaves without saving.
using ShowSolutionFlowEditPage = std::function<QCoro::Task<SolutionFlowPtr>(
    QPointer<QWidget> context, SolutionFlowEditPageArgs args)>;

// The application fills it; until then the editor closes at once without a flow.
extern const state::Provider<ShowSolutionFlowEditPage> showSolutionFlowEditPageProvider;

}  // namespace node_editing
