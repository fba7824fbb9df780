#pragma once

// The flow editor's small rich-text field: a formula button over an editable editor on a
// controller that the caller creates, listens to and disposes. A "newline" input action always
// leaves one line break (solution_flow::NewlineFallbackBinder).

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/embed_builder.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace rich_text {
class Editor;
}  // namespace rich_text

namespace solution_flow {
class NewlineFallbackBinder;
}  // namespace solution_flow

namespace ui {
class IconButton;
}  // namespace ui

namespace flow_editor {

struct SolutionFlowDeltaEditorOptions {
    QString placeholder;
    // The editing area's height; its minimum height when it grows with the content.
    int height = 84;
    // The editor takes the keyboard when the field is first shown.
    bool autoFocus = false;
    // Grows with the content instead of scrolling inside `height`.
    bool growWithContent = false;
    // A formula builder goes first when none has the key "math".
    rich_text::EmbedBuilders embedBuilders;
};

class SolutionFlowDeltaEditor : public QWidget {
    Q_OBJECT

public:
    SolutionFlowDeltaEditor(rich_text::Controller *controller,
                            SolutionFlowDeltaEditorOptions options, QWidget *parent = nullptr);
    ~SolutionFlowDeltaEditor() override;

    // Another controller: a new editor and a new binder; the old binder is disposed, the old
    // controller left to its owner. The same controller changes nothing.
    void setController(rich_text::Controller *controller);

    rich_text::Controller *controller() const { return controller_; }
    rich_text::Editor *editor() const { return editor_; }
    ui::IconButton *formulaButton() const { return formulaButton_; }
    solution_flow::NewlineFallbackBinder *newlineBinder() const { return binder_.get(); }
    // The builders the editor draws embeds with.
    const rich_text::EmbedBuilders &embedBuilders() const { return builders_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildEditor();
    void openFormulaDialog();

    QPointer<rich_text::Controller> controller_;
    SolutionFlowDeltaEditorOptions options_;
    rich_text::EmbedBuilders builders_;
    std::unique_ptr<solution_flow::NewlineFallbackBinder> binder_;
    QWidget *area_ = nullptr;
    QWidget *region_ = nullptr;
    rich_text::Editor *editor_ = nullptr;
    ui::IconButton *formulaButton_ = nullptr;
    bool shownOnce_ = false;
};

}  // namespace flow_editor
