/*
 * Builds a one-line rich text field with a formula button and a symbol button, and links it to a
 * controller that may be null. Document changes are gathered into one queued check, which opens
 * the to-do dialog when a trigger is found. Focus events of the text edit come through the event
 * filter to syncTitleFocusScope, which writes the workspace scope; setActive takes the same path
 * and then lets the focus go. The container, the controller and the active flag are the state
 * these paths share, and each path tests what it needs before acting.
 */
#include "features/node_editor/title_editor_section.h"

#include "features/node_editor/editor/rich_editor_support.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "services/workspace/active_scope.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/embeds/todo/todo_trigger.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/rich_content/toolbar/special_character_buttons.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace node_editor {

// Without a parent there is no container, and the title then reports no focus scope at all. An
// empty opener is replaced by openTodoInputDialog, so openTodoDialog_ can be called without a
// test.
TitleEditorSection::TitleEditorSection(rich_text::Controller *controller,
                                       const QString &placeholder, bool active, QWidget *parent,
                                       TodoDialogOpener openTodoDialog)
    : QWidget(parent)
    , controller_(controller)
    , active_(active)
    , container_(parent ? state::Container::of(parent) : nullptr)
    , openTodoDialog_(openTodoDialog ? std::move(openTodoDialog) : &openTodoInputDialog) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::metrics::spacing / 2);
    QLabel *label = ui::plainLabel(QStringLiteral("标题"), this);
    QFont labelFont = label->font();
    labelFont.setPixelSize(14);  // as the labels of the text fields below it
    labelFont.setBold(true);
    label->setFont(labelFont);
    column->addWidget(label);

    auto *box = new ui::FieldBox(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(ui::metrics::spacing, 2, 4, 2);
    row->setSpacing(4);
    column->addWidget(box);

    rich_text::EditorConfig config;
    config.placeholder = placeholder;
    // The wiring fills the config first; the two Enter entries below then go to the front of the
    // list, ahead of any shortcut the wiring brought for the same keys.
    rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                         editableMarkBuilders(container_));
    // One line: both Enter keys are taken by an intent nothing answers, so they type nothing
    // and reach no view around the title.
    const rich_text::Intent swallow = QStringLiteral("TitleEnterIntent");
    config.shortcuts.insert(config.shortcuts.begin(),
                            {{QKeyCombination(Qt::NoModifier, Qt::Key_Return), swallow},
                             {QKeyCombination(Qt::NoModifier, Qt::Key_Enter), swallow}});
    // The config is moved away here, so every setting has to be made above this line.
    editor_ = new rich_text::Editor(controller, std::move(config));
    editor_->textEdit()->setFrameShape(QFrame::NoFrame);
    // One line: a long title scrolls sideways under the caret rather than hiding a second line.
    editor_->textEdit()->setLineWrapMode(QTextEdit::NoWrap);
    // The height is fixed to one control, so a scroll bar would cover or squeeze the only line.
    editor_->textEdit()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->textEdit()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setFixedHeight(ui::metrics::controlHeight);
    auto *region = new rich_content::QuillContextMenuRegion(editor_, box);
    // An insert-to-do intent handled here ends in the same opener as the typed trigger in
    // checkTodoTrigger, so both ways lead to one dialog.
    rich_text::installActions(
        region, {{rich_content::InsertTodoIntent::intent, [this](rich_text::Editor &editor) {
                      openTodoDialog_(&editor, editor.controller());
                  }}});
    // The stretch gives the text all spare width; the two buttons keep their own.
    row->addWidget(region, 1);

    formulaButton_ = new ui::IconButton(ui::IconKind::functions, ui::ButtonVariant::ghost, box);
    ui::Tooltip::attach(formulaButton_, QStringLiteral("插入公式"));
    connect(formulaButton_, &ui::Button::clicked, this, &TitleEditorSection::openFormula);
    row->addWidget(formulaButton_);

    symbolButton_ = new rich_content::QuillSpecialCharacterPortalButton(
        controller,
        {.label = QStringLiteral("符号"), .iconOnly = true, .tooltip = QStringLiteral("插入符号")},
        box);
    row->addWidget(symbolButton_);

    if (controller) {
        connect(controller, &rich_text::Controller::documentChanged, this, [this] {
            // Looked at once the change is done: the trigger edits the document itself.
            if (todoCheckQueued_)
                return;
            // Set before the call is posted, so a burst shares one check: three changes before the
            // event loop runs again post a single call. With this widget as the context, the call
            // is dropped if the section is destroyed first.
            todoCheckQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the check, since the check may change the document and that
                    // change must be able to queue the next one.
                    todoCheckQueued_ = false;
                    checkTodoTrigger();
                },
                Qt::QueuedConnection);
        });
    }
    editor_->textEdit()->installEventFilter(this);
    // The callback is empty because nothing here reacts to a scope change; only the subscription's
    // lifetime matters.
    if (container_)
        scopeSubscription_ = std::make_unique<state::Subscription>(
            container_->listen(tools::activeScopeProvider, [](const auto *, const auto &) {}));
    // A newly built editor has no focus yet, so this call can only clear a title scope that was
    // already set.
    syncTitleFocusScope();
    releaseFocusIfInactive();
}

TitleEditorSection::~TitleEditorSection() {
    // Child widgets are deleted later, in the base destructor; with the filter gone, focus events
    // from that teardown no longer come here.
    if (editor_)
        editor_->textEdit()->removeEventFilter(this);
}

void TitleEditorSection::setActive(bool active) {
    if (active_ == active)
        return;
    // The flag changes first because both calls read it. On deactivation the scope is cleared at
    // once, while the focus goes after the frame; the FocusOut that follows finds no title scope
    // and changes nothing. On activation a field that already has the focus gets its scope without
    // a new focus event.
    active_ = active;
    syncTitleFocusScope();
    releaseFocusIfInactive();
}

bool TitleEditorSection::eventFilter(QObject *watched, QEvent *event) {
    // Qt moves the focus before it sends these events, so hasFocus() already gives the new state.
    // The event is only watched and still reaches the text edit.
    if (editor_ && watched == editor_->textEdit() &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        syncTitleFocusScope();
    return QWidget::eventFilter(watched, event);
}

void TitleEditorSection::syncTitleFocusScope() {
    if (!container_)
        return;
    auto &scope = container_->notifier(tools::activeScopeProvider);
    // The scope is cleared only if it still names the title. If another editor has already written
    // answerEditor, the title's late FocusOut leaves that value alone.
    if (active_ && editor_ && editor_->textEdit()->hasFocus()) {
        scope.setScope(tools::AppFocusScope::titleEditor, controller_);
    } else if (container_->read(tools::activeScopeProvider).scope ==
               tools::AppFocusScope::titleEditor) {
        scope.setScope(tools::AppFocusScope::none);
    }
}

void TitleEditorSection::releaseFocusIfInactive() {
    if (active_)
        return;
    // Everything is tested again after the frame, as the session may have become active once more
    // in the meantime.
    ui::afterFrame(this, [this] {
        if (!active_ && editor_ && editor_->textEdit()->hasFocus())
            editor_->textEdit()->clearFocus();
    });
}

void TitleEditorSection::checkTodoTrigger() {
    // The controller is a guarded pointer and may have gone between the change and this queued
    // call.
    if (controller_ && rich_content::takeTodoTrigger(*controller_))
        openTodoDialog_(editor_, controller_);
}

void TitleEditorSection::openFormula() {
    if (!controller_)
        return;
    // A selected formula is opened for editing; with none selected the dialog starts without one.
    if (auto selection = formulas::findSelectedMathEmbed(*controller_)) {
        // The dialog runs as a coroutine task, so the click returns before it is done. The
        // completion callback is empty because the dialog is given the controller and nothing is
        // left to do here.
        QCoro::connect(math_input::editMathEmbedDialog(this, controller_, std::move(*selection)),
                       this, [] {});
    } else {
        QCoro::connect(math_input::showMathInputDialog(this, controller_), this, [] {});
    }
}

}  // namespace node_editor
