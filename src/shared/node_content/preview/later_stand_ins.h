#pragma once

// What the previews show of views that other parts of the program will give: the solution-flow
// card and block, and the embed builders of the learning viewer. Each is one function that the
// real view replaces; until then they show the least the previews need.

#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/content_init_args.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace protocol {
enum class SolutionFlowScopeKind;
}

namespace state {
class Container;
}

namespace node_content {

// Opens the flow editor for a scope reference; the previews give one that does nothing.
using OpenFlowEditor = std::function<void(const QString &scopeRefId)>;

struct SolutionFlowCardArgs {
    protocol::SolutionFlowScopeKind scopeKind;
    QString scopeRefId;
    std::int64_t spectrumId = 0;
    node_editing::ConstIndexPtr index;
    node_editing::ContentInitArgsPtr contentArgs;
    OpenFlowEditor openEditor;
    rich_text::EmbedBuilders embedBuilders;
};

// The flow card of a scope: "进入逻辑脉络编辑器" unless the arguments are a viewer's, and
// "暂无逻辑脉络内容" when the arguments' flows hold none for the scope.
QWidget *buildSolutionFlowPreview(const SolutionFlowCardArgs &args, QWidget *parent = nullptr);

// "solution_flow" blocks (JSON with "scopeKind" and "scopeRefId") shown as flow cards.
std::shared_ptr<const rich_text::EmbedBuilder>
makeSolutionFlowEmbedBuilder(node_editing::ConstIndexPtr index, std::int64_t spectrumId,
                             node_editing::ContentInitArgsPtr contentArgs,
                             OpenFlowEditor openEditor, rich_text::EmbedBuilders embedBuilders);

// The learning viewer's builders: images and videos, node references (taps only with
// `enableNodeTap`, which nothing answers yet), formulas and to-do marks.
rich_text::EmbedBuilders buildViewerEmbedBuilders(std::weak_ptr<state::Container> container,
                                                  bool enableNodeTap = true);

}  // namespace node_content
