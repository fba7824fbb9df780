/*
 * Supplies the default for the flow editor provider: a coroutine that logs the requested scope and
 * completes with a null flow, which callers receive just as if the author had left without saving.
 */
#include "services/node_editing/solution_flow_edit_page_hook.h"

#include "services/core/app_log.h"

namespace node_editing {

namespace {

QCoro::Task<SolutionFlowPtr> noSolutionFlowEditPage(QPointer<QWidget>,
                                                    SolutionFlowEditPageArgs args) {
    app::logLine(QStringLiteral("[solution_flow] no flow editor is installed: ") + args.scopeRefId);
    co_return SolutionFlowPtr();
}

}  // namespace

const state::Provider<ShowSolutionFlowEditPage>
    showSolutionFlowEditPageProvider("showSolutionFlowEditPageProvider", [](state::Ref &) {
        return ShowSolutionFlowEditPage(noSolutionFlowEditPage);
    });

}  // namespace node_editing
