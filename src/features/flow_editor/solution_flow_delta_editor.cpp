/*
 * Puts a rich-text editor for one controller inside a framed box, under a button row that inserts
 * or edits formulas. The frame, button and holder area are built once, while the editor, its
 * context-menu region and its newline binder are rebuilt together whenever another controller is
 * set. The current controller is shared by the editor, the binder and the formula dialogs, so all
 * three work on the same document. Automatic focus waits for the first show; after that, a rebuild
 * focuses the new editor itself.
 */
#include "features/flow_editor/solution_flow_delta_editor.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/newline_fallback_binder.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextEdit>
#include <QVBoxLayout>

namespace flow_editor {

namespace {

// A rule one pixel high in the theme's border colour.
class DeltaFieldRule : public QWidget {
public:
    explicit DeltaFieldRule(QWidget *parent)
        : QWidget(parent) {
        setFixedHeight(1);
    }

protected:
    // Looks the colour up on each paint, so a changed theme takes effect at the next repaint.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::themeOf(this).border);
    }
};

}  // namespace

SolutionFlowDeltaEditor::SolutionFlowDeltaEditor(rich_text::Controller *controller,
                                                 SolutionFlowDeltaEditorOptions options,
                                                 QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , options_(std::move(options))
    , builders_(formulas::ensureMathEmbedBuilder(options_.embedBuilders)) {
    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto *frame = new ui::FieldBox(this);
    frameLayout->addWidget(frame);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(4, 2, 4, 2);
    formulaButton_ = new ui::IconButton(ui::IconKind::functions, ui::ButtonVariant::ghost, frame);
    formulaButton_->setButtonSize(ui::ButtonSize::small);
    formulaButton_->setIconSize({16, 16});
    new ui::Tooltip(formulaButton_, QStringLiteral("插入公式"));
    // The caret stays in the editor while the button is pressed.
    formulaButton_->setFocusPolicy(Qt::NoFocus);
    connect(formulaButton_, &QAbstractButton::clicked, this, [this] { openFormulaDialog(); });
    buttonRow->addWidget(formulaButton_);
    buttonRow->addStretch();
    column->addLayout(buttonRow);
    column->addWidget(new DeltaFieldRule(frame));

    // Stays for the widget's whole life, so that buildEditor can swap the region inside it without
    // touching the button row or the rule. It needs its layout before buildEditor runs.
    area_ = new QWidget(frame);
    auto *areaLayout = new QVBoxLayout(area_);
    // Clear of the frame's rounded corners.
    areaLayout->setContentsMargins(6, 4, 6, 6);
    column->addWidget(area_);
    buildEditor();
}

// QWidget deletes its children only after this body, so the binder is disposed while the editor
// widget still exists.
SolutionFlowDeltaEditor::~SolutionFlowDeltaEditor() {
    if (binder_)
        binder_->dispose();
}

void SolutionFlowDeltaEditor::setController(rich_text::Controller *controller) {
    // Setting the same controller again keeps the present editor widget, and with it the focus.
    if (controller == controller_)
        return;
    controller_ = controller;
    buildEditor();
}

// Replaces the binder and the editor for the present controller. With a null controller it stops
// after the teardown, leaving the area empty and editor_ null, which the other methods check for.
void SolutionFlowDeltaEditor::buildEditor() {
    if (binder_)
        binder_->dispose();
    binder_ = std::make_unique<solution_flow::NewlineFallbackBinder>(controller_);
    if (region_) {
        area_->layout()->removeWidget(region_);
        delete region_;
        region_ = nullptr;
        editor_ = nullptr;
    }
    if (!controller_)
        return;

    rich_text::EditorConfig config;
    config.placeholder = options_.placeholder;
    config.namedSizes = {
        {QStringLiteral("small"), 12}, {QStringLiteral("large"), 24}, {QStringLiteral("huge"), 36}};
    // The callback comes from the binder made above, so the binder has to exist before the editor
    // is configured.
    config.onInputAction = binder_->inputActionCallback();
    rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                         builders_);
    editor_ = new rich_text::Editor(controller_, std::move(config));
    // Either the height is handed to the fitting helper, or the editor is fixed at it and scrolls
    // vertically: with a height of 120, longer text scrolls inside 120 pixels.
    if (options_.growWithContent) {
        rich_content::fitEditorToDocument(editor_, options_.height);
    } else {
        QTextEdit *edit = editor_->textEdit();
        edit->setFrameShape(QFrame::NoFrame);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        editor_->setFixedHeight(options_.height);
    }
    region_ = new rich_content::QuillContextMenuRegion(editor_, area_);
    area_->layout()->addWidget(region_);
    // During construction shownOnce_ is still false, so the first focus is left to showEvent.
    if (shownOnce_ && options_.autoFocus && isVisible())
        editor_->textEdit()->setFocus();
}

void SolutionFlowDeltaEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Hiding and showing the widget again must not pull the focus back here.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    if (options_.autoFocus)
        ui::afterFrame(this, [this] {
            // The controller may have been set to null before the deferred call runs.
            if (editor_)
                editor_->textEdit()->setFocus(Qt::OtherFocusReason);
        });
}

// Edits the formula found at the selection, or else offers a new one. The dialogs receive the
// controller directly, so the continuations have nothing left to do.
void SolutionFlowDeltaEditor::openFormulaDialog() {
    if (!controller_)
        return;
    // The formula at the selection's base: just after the caret, or the first of a selection
    // starting there.
    if (std::optional<formulas::MathEmbedSelection> found =
            formulas::findSelectedMathEmbed(*controller_))
        QCoro::connect(math_input::editMathEmbedDialog(this, controller_, *found), this, [] {});
    else
        QCoro::connect(math_input::showMathInputDialog(this, controller_), this, [] {});
}

}  // namespace flow_editor
