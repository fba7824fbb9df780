/*
 * Wraps the problem tabs and the section body each in a bare column. The branches keep no copy of
 * their inputs: setInputs moves them on to the held view, and inputs reads them back from it.
 */
#include "features/node_editor/editor/editor_branches.h"

#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "features/node_editor/editor/section/section_editor_body.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"

#include <QVBoxLayout>

namespace node_editor {

namespace {

// Has to run before layout() is used, which is null until a layout is set. Without margins or
// spacing the held view reaches the branch's edges.
void emptyColumn(QWidget *branch) {
    auto *column = new QVBoxLayout(branch);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

}  // namespace

ProblemEditorBranch::ProblemEditorBranch(Inputs inputs, QWidget *parent)
    : QWidget(parent) {
    emptyColumn(this);
    tabs_ = new ProblemEditorTabsView(std::move(inputs), this);
    layout()->addWidget(tabs_);
}

void ProblemEditorBranch::setInputs(Inputs inputs) {
    tabs_->setInputs(std::move(inputs));
}

const ProblemEditorBranch::Inputs &ProblemEditorBranch::inputs() const {
    return tabs_->inputs();
}

SectionEditorBranch::SectionEditorBranch(Inputs inputs, QWidget *parent)
    : QWidget(parent) {
    emptyColumn(this);
    body_ = new SectionEditorBody(std::move(inputs), this);
    layout()->addWidget(body_);
}

void SectionEditorBranch::setInputs(Inputs inputs) {
    body_->setInputs(std::move(inputs));
}

const SectionEditorBranch::Inputs &SectionEditorBranch::inputs() const {
    return body_->inputs();
}

}  // namespace node_editor
