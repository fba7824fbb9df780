/*
 * Edits a problem's final answer through a rich-text controller and keeps that controller's
 * document in canonical form. Toolbar buttons and the editor's keys act on the controller, whose
 * signals repaint the toolbar and wake the keeper. The keeper only takes notes while a change is
 * being sent; a queued call then compares the whole document with its canonical form, swaps it if
 * needed and stores the text if it means something new. Because undo and replacement send changes
 * of their own, a flag covers them until a later turn of the event loop, and the order of undo,
 * replacement and release matters.
 */
#include "features/node_editor/editor/problem/final_answer_editor.h"

#include "features/node_editor/editor/rich_editor_support.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/json_text.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "widgets/commands/app_command.h"
#include "widgets/shared/app_controls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace node_editor {

namespace {

using rich_text::ChangeOrigin;
using rich_text::TextSelection;

// Clearing walks this list, while the toolbar names its toggles itself. A style added there but
// not here would survive the clear button.
const char *const inlineStyles[] = {"bold", "italic", "underline", "strike"};
constexpr int toolbarGap = 4;
constexpr int answerMinimumHeight = 44;

// The document's inserts without their attributes: two documents alike here differ in styles
// only, so every offset of one is the same place in the other.
delta::Delta unstyled(const delta::Delta &document) {
    // Embeds are carried over along with the text because they take up offsets too; leaving them
    // out would make a formula and no formula look alike.
    delta::Delta plain;
    for (const delta::Op &op : document.ops()) {
        if (op.isEmbed())
            plain.insertEmbed(op.embed.get());
        else if (op.isInsert())
            plain.insert(op.text);
    }
    return plain;
}

}  // namespace

// ---- Operations ----------------------------------------------------------------------------

bool isFinalAnswerAttributeEnabled(const rich_text::Controller &controller,
                                   const std::string &key) {
    // A style that is not an object counts as having no attributes, so the lookup below only runs
    // on a real object.
    const delta::Json style = controller.selectionStyle();
    if (!style.is_object())
        return false;
    const auto found = style.find(key);
    // Presence decides, not the value: {"bold": false} counts as enabled, {"bold": null} and a
    // missing key do not.
    return found != style.end() && !found->is_null();
}

void toggleFinalAnswerAttribute(rich_text::Controller &controller, const std::string &key) {
    const TextSelection selection = controller.selection();
    if (!selection.isValid())
        return;
    delta::Json attributes = delta::Json::object();
    // The state is read before formatting, and null is what takes an attribute away. With 3 to 8
    // selected and bold in the style, this becomes format(3, 5, {"bold": null}); without bold the
    // value is true.
    attributes[key] =
        isFinalAnswerAttributeEnabled(controller, key) ? delta::Json() : delta::Json(true);
    controller.format(selection.start(), selection.end() - selection.start(), attributes);
}

void clearFinalAnswerInlineFormatting(rich_text::Controller &controller) {
    const TextSelection selection = controller.selection();
    if (!selection.isValid())
        return;
    // Each style gets its own call, so attributes outside the list are left alone. The selection
    // read once above stays right throughout, since formatting moves no offsets.
    for (const char *key : inlineStyles) {
        delta::Json attributes = delta::Json::object();
        attributes[key] = nullptr;
        controller.format(selection.start(), selection.end() - selection.start(), attributes);
    }
}

// The coroutine is suspended while a dialog is open. Nothing after either co_await touches the
// context or the controller, so this function itself does not need them to outlast the dialog.
QCoro::Task<void> insertOrEditFinalAnswerMath(QWidget *context, rich_text::Controller *controller) {
    if (!controller)
        co_return;
    if (auto selection = formulas::findSelectedMathEmbed(*controller)) {
        auto editing = math_input::editMathEmbedDialog(context, controller, std::move(*selection));
        co_await std::move(editing);
        co_return;
    }
    auto inserting = math_input::showMathInputDialog(context, controller);
    co_await std::move(inserting);
}

// ---- Toolbar -------------------------------------------------------------------------------

RestrictedFinalAnswerToolbar::RestrictedFinalAnswerToolbar(rich_text::Controller *controller,
                                                           std::function<void()> onFormula,
                                                           QWidget *parent)
    : QWidget(parent)
    , controller_(controller) {
    setObjectName(QStringLiteral("restrictedFinalAnswerToolbar"));
    auto *flow = new ui::FlowLayout(this, toolbarGap);
    flow->setContentsMargins(0, 0, 0, 0);
    // A null toggle marks an action without an on/off state; such a button stays out of toggles_
    // and is never highlighted.
    struct Entry {
        QString tooltip;
        ui::IconKind icon;
        const char *toggle;
    };
    const Entry entries[] = {
        {QStringLiteral("粗体"), ui::IconKind::formatBold, "bold"},
        {QStringLiteral("斜体"), ui::IconKind::formatItalic, "italic"},
        {QStringLiteral("下划线"), ui::IconKind::formatUnderline, "underline"},
        {QStringLiteral("删除线"), ui::IconKind::formatStrikethrough, "strike"},
        {QStringLiteral("清除行内样式"), ui::IconKind::formatClear, nullptr},
        {QStringLiteral("插入公式"), ui::IconKind::functions, nullptr},
    };
    for (const Entry &entry : entries) {
        auto *button = new ui::IconButton(entry.icon, ui::ButtonVariant::ghost, this);
        button->setButtonSize(ui::ButtonSize::small);
        new ui::Tooltip(button, entry.tooltip);
        flow->addWidget(button);
        // The tooltip is the key of both maps and also picks the action on a click, so tooltips
        // must differ from one another and match the literal compared in the handler.
        buttons_.insert(entry.tooltip, button);
        if (entry.toggle)
            toggles_.insert(entry.tooltip, entry.toggle);
        // Copied for the handler, because the entries array is gone by the time a button is
        // clicked.
        const QString tooltip = entry.tooltip;
        connect(button, &QAbstractButton::clicked, this, [this, tooltip, onFormula] {
            if (!controller_)
                return;
            // Toggles are found by map and clearing by its tooltip; whatever is left is taken as
            // the formula button. A further action without a toggle would open the formula dialog
            // unless it gets its own branch before that.
            if (toggles_.contains(tooltip))
                toggleFinalAnswerAttribute(*controller_, toggles_.value(tooltip));
            else if (tooltip == QStringLiteral("清除行内样式"))
                clearFinalAnswerInlineFormatting(*controller_);
            else if (onFormula)
                onFormula();
        });
    }
    if (controller_)
        connect(controller_.data(), &rich_text::Controller::changed, this,
                &RestrictedFinalAnswerToolbar::refresh);
    // The signal only tells of later changes, so the styles at the selection now have to be shown
    // by hand once.
    refresh();
}

bool RestrictedFinalAnswerToolbar::isHighlighted(const QString &tooltip) const {
    // An unknown tooltip yields a null button and so reads as not highlighted.
    const ui::IconButton *button = buttons_.value(tooltip);
    return button && button->variant() == ui::ButtonVariant::primary;
}

void RestrictedFinalAnswerToolbar::refresh() {
    // Walks the toggles only, which leaves the clear and formula buttons in their ghost look. The
    // button lookup cannot miss, since the constructor puts each toggle's tooltip into both maps.
    // Once the controller is gone, all toggles go dark.
    for (auto it = toggles_.cbegin(); it != toggles_.cend(); ++it) {
        const bool on = controller_ && isFinalAnswerAttributeEnabled(*controller_, it.value());
        buttons_.value(it.key())->setVariant(on ? ui::ButtonVariant::primary
                                                : ui::ButtonVariant::ghost);
    }
}

// ---- Section -------------------------------------------------------------------------------

FinalAnswerSection::FinalAnswerSection(std::shared_ptr<rich_text::Controller> controller,
                                       rich_text::EmbedBuilders embedBuilders, QWidget *parent)
    : QWidget(parent)
    , controller_(std::move(controller)) {
    setObjectName(QStringLiteral("finalAnswerBody"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::metrics::spacing / 2);
    auto *noteLabel = new ui::ToneLabel(note, ui::LabelTone::muted, this);
    noteLabel->setObjectName(QStringLiteral("finalAnswerNote"));
    column->addWidget(noteLabel);

    // Guards the callbacks handed to the toolbar and to the editor's configuration: they do
    // nothing once the section is gone.
    const QPointer<FinalAnswerSection> self(this);
    toolbar_ = new RestrictedFinalAnswerToolbar(
        controller_.get(),
        [self] {
            if (self)
                self->insertOrEditFinalAnswerMath();
        },
        this);
    column->addWidget(toolbar_);

    auto *box = new ui::FieldBox(this);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(ui::metrics::spacing, 4, ui::metrics::spacing, 4);
    rich_text::EditorConfig config;
    config.placeholder = note;
    config.namedSizes = {
        {QStringLiteral("small"), 12}, {QStringLiteral("large"), 24}, {QStringLiteral("huge"), 36}};
    rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                         std::move(embedBuilders));
    // The answer's own formula, undo and redo: checked first, and never offered to the
    // workspace, whose commands would act on the map instead.
    const rich_text::Shortcuts own = {
        {commands::cmdActivator(Qt::Key_M), InsertFinalAnswerMathIntent::intent},
        {commands::cmdActivator(Qt::Key_Z), UndoFinalAnswerIntent::intent},
        {commands::cmdActivator(Qt::Key_Z, true), RedoFinalAnswerIntent::intent},
    };
    // Goes in after the wiring has been applied to the configuration, so that these entries stand
    // ahead of any it brought.
    config.shortcuts.insert(config.shortcuts.begin(), own.begin(), own.end());
    std::erase_if(config.offeredKeys, [&own](const QKeyCombination &keys) {
        return std::any_of(own.begin(), own.end(),
                           [&keys](const auto &entry) { return entry.first == keys; });
    });
    config.actions[InsertFinalAnswerMathIntent::intent] = [self](rich_text::Editor &) {
        if (self)
            self->insertOrEditFinalAnswerMath();
    };
    // Works on the controller of the editor that got the key, so unlike the formula action it
    // needs no guard on the section.
    config.actions[UndoFinalAnswerIntent::intent] = [](rich_text::Editor &editor) {
        if (editor.controller())
            editor.controller()->undo();
    };
    config.actions[RedoFinalAnswerIntent::intent] = [](rich_text::Editor &editor) {
        if (editor.controller())
            editor.controller()->redo();
    };
    // The configuration is moved away here, so anything to be set on it must come earlier. The
    // editor gets a plain pointer; the section's shared_ptr keeps the controller alive.
    editor_ = new rich_text::Editor(controller_.get(), std::move(config));
    editor_->setObjectName(QStringLiteral("finalAnswerEditor"));
    rich_content::fitEditorToDocument(editor_, answerMinimumHeight);
    auto *region = new rich_content::QuillContextMenuRegion(editor_, box);
    // No to-do marks in an answer: their keys are answered here with nothing, so that no scope
    // further out opens the to-do dialog.
    rich_text::installActions(
        region, {{rich_content::InsertTodoIntent::intent, [](rich_text::Editor &) {}}});
    boxColumn->addWidget(region);
    column->addWidget(box);
    // Typing focus goes to the inner text edit, not to the editor around it, so that is the widget
    // to watch.
    editor_->textEdit()->installEventFilter(this);
    // The controller refuses what would take the answer past its bound; the user learns why
    // nothing happened.
    if (controller_)
        connect(controller_.get(), &rich_text::Controller::lengthRefused, this, [this] {
            // The bound counts the document's closing line feed, which the user never typed, so
            // one less is named: a bound of 501 is told as 500. Without a bound the text says 0.
            const std::optional<qsizetype> maximum = controller_->maximumLength();
            app::showThemedToast(this, tooLongTitle,
                                 tooLongDescription(maximum ? *maximum - 1 : 0));
        });
}

QString FinalAnswerSection::tooLongDescription(qsizetype characters) {
    return QStringLiteral("最终答案最多 %1 个字符，本次输入未添加").arg(characters);
}

FinalAnswerSection::~FinalAnswerSection() {
    // Child widgets are deleted later, by the base class destructor, so the text edit still exists
    // here.
    editor_->textEdit()->removeEventFilter(this);
}

bool FinalAnswerSection::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed and then passed on, so the text edit still handles its own focus
    // change.
    if (watched == editor_->textEdit() && event->type() == QEvent::FocusIn)
        emit focusGained();
    return QWidget::eventFilter(watched, event);
}

void FinalAnswerSection::insertOrEditFinalAnswerMath() {
    // The namespace is needed because this method hides the free function of the same name. The
    // empty callback shows that nothing waits for the dialog's end.
    QCoro::connect(node_editor::insertOrEditFinalAnswerMath(editor_, controller_.get()), this,
                   [] {});
}

// ---- Keeper --------------------------------------------------------------------------------

FinalAnswerKeeper::FinalAnswerKeeper(std::shared_ptr<rich_text::Controller> controller, Hooks hooks,
                                     QObject *parent)
    : QObject(parent)
    , controller_(std::move(controller))
    , hooks_(std::move(hooks)) {
    // The connection is kept so that the destructor can cut it; the previous document the signal
    // also carries is not used.
    if (controller_)
        connection_ = connect(controller_.get(), &rich_text::Controller::documentChanged, this,
                              [this](const delta::Delta &change, const delta::Delta &,
                                     rich_text::ChangeOrigin origin) { onChange(change, origin); });
}

FinalAnswerKeeper::~FinalAnswerKeeper() {
    // The controller is shared and may outlive the keeper. Cutting the connection first means no
    // change can reach a keeper that is being taken apart.
    QObject::disconnect(connection_);
}

void FinalAnswerKeeper::onChange(const delta::Delta &change, rich_text::ChangeOrigin origin) {
    // Undo and compose in a replacement send changes as well; without this the keeper would count
    // its own work as new edits.
    if (replacing_)
        return;
    ++changesSeen_;
    // One change that may break the form keeps this false until the next look, whatever follows
    // it.
    changesKeepForm_ = changesKeepForm_ && rich_text::keepsRestrictedFinalAnswerForm(change);
    // Recomputed on each change, so a second one before the look clears it: the first key gives
    // count 1 and true, the next gives count 2 and false. Changes of history or silent origin
    // never count as a step to undo.
    singleStep_ =
        changesSeen_ == 1 && (origin == ChangeOrigin::program || origin == ChangeOrigin::user);
    // Stands below the bookkeeping on purpose: changes arriving while a look is queued still enter
    // the counts, but do not queue another.
    if (queued_)
        return;
    // Not while the controller is still sending the change: it records the change in its history
    // after its listeners, and the editor's view has not taken it in yet.
    queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            queued_ = false;
            process();
        },
        Qt::QueuedConnection);
}

void FinalAnswerKeeper::process() {
    // The notes are taken and reset before the early return and before any replacement, so the
    // next batch starts from zero.
    const bool singleStep = singleStep_;
    changesSeen_ = 0;
    singleStep_ = false;
    if (!controller_ || controller_->isDisposed())
        return;
    // The short way needs a canonical starting point, form-keeping changes since then and a
    // closing line feed. The first look always takes the full way, as lookedCanonical_ starts
    // false. It can be set right after, because a document found wanting is replaced below.
    const bool keptForm = lookedCanonical_ && changesKeepForm_ && endsWithLineFeed();
    lookedCanonical_ = true;
    changesKeepForm_ = true;
    QString canonical;
    bool isCanonical = true;
    if (keptForm) {
        // A key typed into a canonical answer needs no full look: most changes are such keys.
        canonical = rich_text::restrictedFinalAnswerTextOfKeptForm(controller_->document());
    } else {
        const delta::Json ops = controller_->document().toJson();
        canonical = rich_text::canonicalizeRestrictedFinalAnswerDeltaOps(
            std::vector<delta::Json>(ops.begin(), ops.end()));
        // The same text is the same document; another text may still only order keys otherwise.
        isCanonical =
            QString::fromStdString(rich_text::compactJson(ops)) == canonical ||
            rich_text::decodeRestrictedFinalAnswerDocument(canonical) == controller_->document();
    }
    if (!isCanonical) {
        // One undoable step brought what the answer may not hold: it goes, and its canonical
        // form comes as one step in its place, so that undo and redo stay in line.
        const qsizetype caret = caretFor(canonical);
        // The caret was worked out before this, as undo may move the selection. Several changes at
        // once are not undone: one undo could not be relied on to take back exactly those.
        const bool undoStep = singleStep && controller_->canUndo();
        if (undoStep) {
            // Must be set before the undo, which itself sends a change.
            replacing_ = true;
            controller_->undo();
        }
        replaceDocument(canonical, caret, undoStep);
    }
    // Read as canonical: an answer stored empty, or in an older form, is the same answer.
    const std::optional<QString> stored =
        hooks_.storedAnswer ? hooks_.storedAnswer() : std::nullopt;
    if (canonicalOfStored(stored) == canonical)
        return;
    // Reached only if the stored answer means something else, so reordered keys or an older form
    // alone cause no write.
    if (hooks_.store)
        hooks_.store(canonical);
    // What was just stored is canonical: the next look needs no work to read it.
    storedSeen_ = {canonical, canonical};
}

bool FinalAnswerKeeper::endsWithLineFeed() const {
    // The short way serializes the document as it is and cannot add a missing line feed. An empty
    // document or one ending in an embed therefore gets the full look.
    const delta::Delta &document = controller_->document();
    if (document.empty())
        return false;
    const delta::Op &last = document.ops().back();
    return !last.isEmbed() && last.text.endsWith(QLatin1Char('\n'));
}

QString FinalAnswerKeeper::canonicalOfStored(const std::optional<QString> &stored) {
    if (!stored)
        return rich_text::canonicalEmptyRestrictedFinalAnswerDeltaJson();
    // Holds one pair of raw and canonical text, so the canonical form is worked out again only
    // when the stored text itself differs from last time.
    if (!storedSeen_ || storedSeen_->first != *stored)
        storedSeen_ = {*stored, rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(*stored)};
    return storedSeen_->second;
}

qsizetype FinalAnswerKeeper::caretFor(const QString &canonical) const {
    const delta::Delta document = rich_text::decodeRestrictedFinalAnswerDocument(canonical);
    // The last caret place is before the closing line feed. For "ab\n", of length 3, that is 2: a
    // base of 7 becomes 2, a base of 1 stays, and a negative one, meaning no selection, gives 2.
    const qsizetype last = std::max<qsizetype>(0, document.length() - 1);
    const qsizetype base = controller_->selection().base;
    return base < 0 ? last : std::clamp<qsizetype>(base, 0, last);
}

void FinalAnswerKeeper::replaceFinalAnswerDocument(const QString &canonical) {
    if (!controller_ || controller_->isDisposed())
        return;
    // No step was undone here, so the replacement goes in as history or silent, depending on
    // whether offsets stay the same.
    replaceDocument(canonical, caretFor(canonical), false);
}

void FinalAnswerKeeper::replaceDocument(const QString &canonical, qsizetype caret,
                                        bool afterUndoneStep) {
    replacing_ = true;
    const delta::Delta document = rich_text::decodeRestrictedFinalAnswerDocument(canonical);
    // A copy, since compose changes the controller's document while the old content and length are
    // still needed to build the change.
    const delta::Delta current = controller_->document();
    if (current == document) {
        // The undone step had brought nothing the answer keeps.
        controller_->updateSelection(TextSelection::collapsed(caret));
    } else {
        // After an undone step the replacement is that step's new form. Otherwise one that
        // keeps every offset may stay out of the history, while one that moves them would leave
        // the older steps pointing at the wrong places, so it starts the history anew.
        const ChangeOrigin origin = afterUndoneStep ? ChangeOrigin::program
                                    : unstyled(current) == unstyled(document)
                                        ? ChangeOrigin::history
                                        : ChangeOrigin::silent;
        // Replaces the full old length in one change and sets the caret with it, so listeners see
        // one edit instead of a deletion and an insertion.
        controller_->compose(delta::Delta::replacing(0, current.length(), document),
                             TextSelection::collapsed(caret), origin);
    }
    // Released in a later turn of the event loop, not on return. Whatever the replacement sets off
    // in this turn still finds isReplacing() true.
    QMetaObject::invokeMethod(
        this, [this] { replacing_ = false; }, Qt::QueuedConnection);
}

}  // namespace node_editor
