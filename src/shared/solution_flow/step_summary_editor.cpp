/*
 * Stacks a header, an optional toolbar slot and a rich text area in one painted frame, all driven
 * by the current options. setOptions compares old and new inputs and either rebuilds the header,
 * controller or content, or takes the new text into the live controller. Typing runs from the
 * controller through onDocumentChanged to the page, and the text that comes back ends in
 * takeTextIn, which recognises its own echo through lastEmitted_. The controller has to exist
 * before the content, because the editor and the newline binder are built on it. Region
 * registration and the focus request follow the widget's visibility.
 */
#include "shared/solution_flow/step_summary_editor.h"

#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/clipboard_paste.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/newline_fallback_binder.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace solution_flow {

namespace {

// Serves both as the header's title and as the label handed to the shared toolbar when the text
// gains focus.
const QString kSummaryLabel = QStringLiteral("结论汇总");
// Title and text are shared by the header's help button and showStepSummaryHelp, so both places
// explain the same thing.
const QString kSummaryHelpTitle = QStringLiteral("结论汇总与本步结论的区别");
const QString kSummaryHelpText = QStringLiteral(
    "\"本步结论\"是每个环节内部的推导结果，属于单个环节。\n\n"
    "\"结论汇总\"是步骤级的总结，汇聚同一步骤下所有并列环节的结论，用于在画布中呈现该步骤的整体"
    "推演成果。\n\n"
    "你可以在汇总中引用已引入的命题，也可以直接撰写综合性描述。");
const QString kSummaryPlaceholder = QStringLiteral("在此输入该步骤的结论汇总...");
const QString kNoSummaryText = QStringLiteral("（此步骤暂无结论汇总）");
// Applies to the editable text only; a reader is fitted with 0 and is as tall as its content.
constexpr int kSummaryEditorMinimumHeight = 140;
constexpr qreal kSummaryFrameRadius = 8;

// The colour is taken by value, so the theme's own colour keeps its alpha.
QColor summaryTint(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// The header's ground and, below it, a rule in the border colour.
class SummaryHeader : public QWidget {
public:
    explicit SummaryHeader(QWidget *parent)
        : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), theme.muted);
        // The rule fills the last pixel row; the header row's bottom margin is 7 against 6 at the
        // top, which leaves that row free.
        painter.fillRect(QRect(0, height() - 1, width(), 1), theme.border);
    }
};

// The header's icon, in the primary colour.
class SummaryIcon : public QWidget {
public:
    explicit SummaryIcon(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(painter, ui::IconKind::checklist, QRectF(rect()), ui::themeOf(this).primary);
    }
};

// The one form in which the text is sent out and compared, so a comparison always sets like
// against like.
QString documentJson(const rich_text::Controller &controller) {
    return QString::fromStdString(controller.document().toJsonText());
}

}  // namespace

void showStepSummaryHelp(QWidget *context) {
    app::showQuestionHelp(context, kSummaryHelpTitle, kSummaryHelpText);
}

// No text at all counts the same as an empty one, and so does a text holding nothing but spaces
// and line breaks.
bool StepSummaryEditor::isEmptyText(const std::optional<QString> &summaryDelta) {
    return rich_text::titleDeltaToPlainText(summaryDelta.value_or(QString())).trimmed().isEmpty();
}

StepSummaryEditor::StepSummaryEditor(StepSummaryEditorOptions options, QWidget *parent)
    : QWidget(parent)
    , options_(std::move(options)) {
    setObjectName(QStringLiteral("stepSummaryEditor"));
    column_ = new QVBoxLayout(this);
    // Inside the frame's border.
    column_->setContentsMargins(2, 2, 2, 2);
    column_->setSpacing(0);
    // The controller comes before the content, which reads both controller_ and binder_; the focus
    // request comes last, when there is an editor to focus.
    rebuildHeader();
    rebuildController();
    rebuildContent();
    runFocusRequest();
}

StepSummaryEditor::~StepSummaryEditor() {
    unregisterRegion();
    // The binder was built on the raw controller pointer, so it is disposed while the controller
    // is still alive.
    if (binder_)
        binder_->dispose();
    if (controller_)
        controller_->dispose();
}

// Without a summary the key is empty, and ownerKey() is then the bare "summary:".
QString StepSummaryEditor::stepKey() const {
    return options_.summary ? options_.summary->stepKey : QString();
}

QString StepSummaryEditor::ownerKey() const {
    return QStringLiteral("summary:") + stepKey();
}

void StepSummaryEditor::setOptions(StepSummaryEditorOptions options) {
    // The old step, text and mode are read before options_ is replaced, since every decision below
    // compares old with new.
    const QString previousStep = stepKey();
    const std::optional<QString> previousText =
        options_.summary ? options_.summary->summaryDelta : std::nullopt;
    const bool previousReadOnly = options_.readOnly;
    // Two std::function objects cannot be compared, so only their presence is. A replaced handler
    // needs no new header, because confirmRemove reads onRemove from options_ when it runs.
    const bool headerChanged =
        static_cast<bool>(options.onRemove) != static_cast<bool>(options_.onRemove) ||
        options.readOnly != options_.readOnly;
    const bool slotChanged =
        static_cast<bool>(options.buildToolbarSlot) != static_cast<bool>(options_.buildToolbarSlot);
    options_ = std::move(options);

    const QString nextStep = stepKey();
    const std::optional<QString> nextText =
        options_.summary ? options_.summary->summaryDelta : std::nullopt;
    const bool stepChanged = nextStep != previousStep;
    // Moves the region from the old step's key to the new one. This has to follow the replacement
    // of options_, as registerRegion builds its key from them; a hidden editor is left to
    // showEvent.
    if (stepChanged && registeredOwnerKey_) {
        unregisterRegion();
        if (isVisible())
            registerRegion();
    }
    if (headerChanged)
        rebuildHeader();
    // A reader shows every new text with a new controller; an editor keeps its controller for
    // the step and takes the text in.
    if (stepChanged || (options_.readOnly && (nextText != previousText || !previousReadOnly)) ||
        previousReadOnly != options_.readOnly) {
        rebuildController();
        rebuildContent();
    } else if (slotChanged) {
        // Only the toolbar slot came or went: the content is built anew on the same controller,
        // which keeps the text.
        rebuildContent();
    } else {
        takeTextIn();
    }
    runFocusRequest();
    update();
}

void StepSummaryEditor::rebuildHeader() {
    if (header_) {
        column_->removeWidget(header_);
        delete header_;
        // Both buttons are children of the header and were deleted with it, so their pointers must
        // not outlive it. remove_ stays null when the new header has no delete button.
        help_ = nullptr;
        remove_ = nullptr;
    }
    header_ = new SummaryHeader(this);
    auto *row = new QHBoxLayout(header_);
    row->setContentsMargins(10, 6, 10, 7);
    row->setSpacing(6);
    row->addWidget(new SummaryIcon(header_));
    QLabel *title = ui::plainLabel(kSummaryLabel, header_);
    QFont font = title->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    row->addWidget(title);
    help_ = new app::QuestionHelpButton(kSummaryHelpTitle, kSummaryHelpText, 16, header_);
    row->addWidget(help_);
    row->addStretch(1);
    if (!options_.readOnly && options_.onRemove) {
        remove_ = new ui::IconButton(ui::IconKind::trash, ui::ButtonVariant::ghost, header_);
        remove_->setButtonSize(ui::ButtonSize::small);
        remove_->setObjectName(QStringLiteral("removeSummary"));
        new ui::Tooltip(remove_, QStringLiteral("删除该步骤的结论汇总"));
        connect(remove_, &QAbstractButton::clicked, this, [this] { confirmRemove(); });
        row->addWidget(remove_);
    }
    // Inserted at the top rather than appended, because the toolbar slot and content may already
    // stand in the column.
    column_->insertWidget(0, header_);
}

void StepSummaryEditor::rebuildController() {
    // The editor on the old controller goes first.
    dropContent();
    if (binder_) {
        binder_->dispose();
        binder_.reset();
    }
    if (controller_) {
        // Cut off first, so nothing the old controller signals while being disposed is taken for
        // an edit of the new step.
        controller_->disconnect(this);
        controller_->dispose();
    }
    const QString text =
        options_.summary ? options_.summary->summaryDelta.value_or(QString()) : QString();
    controller_ = rich_content::createClipboardAwareController(rich_text::titleToDocument(text));
    // The echo check must not carry over to another controller: if step A had sent X, an X later
    // passed in for step B would be mistaken for an echo and dropped.
    lastEmitted_.reset();
    if (options_.readOnly) {
        controller_->setReadOnly(true);
        // A reader has no binder and no change connection, so binder_ is null here; rebuildContent
        // uses it only on its editable path.
        return;
    }
    binder_ = std::make_unique<NewlineFallbackBinder>(controller_.get());
    connect(controller_.get(), &rich_text::Controller::documentChanged, this,
            [this] { onDocumentChanged(); });
}

// Does nothing when there is no content, so rebuildContent may call it again right after
// rebuildController has.
void StepSummaryEditor::dropContent() {
    if (!content_)
        return;
    // The filter goes before the deletion, so a focus change caused by it is not reported to the
    // page.
    if (editor_)
        editor_->textEdit()->removeEventFilter(this);
    column_->removeWidget(content_);
    delete content_;
    content_ = nullptr;
    // Both lived inside content_ and are gone with it.
    editor_ = nullptr;
    empty_ = nullptr;
}

void StepSummaryEditor::rebuildContent() {
    dropContent();
    // The slot is only taken out of the layout, not deleted, since it belongs to the binding.
    // toolbarSlot_ is a QPointer and turns null if that owner deletes the widget.
    if (toolbarSlot_) {
        column_->removeWidget(toolbarSlot_);
        toolbarSlot_ = nullptr;
    }
    if (!options_.readOnly && options_.buildToolbarSlot) {
        // The binding owns the slot and hands out the same one for the owner key.
        toolbarSlot_ = options_.buildToolbarSlot(ownerKey());
        if (toolbarSlot_)
            column_->addWidget(toolbarSlot_);
    }

    content_ = new QWidget(this);
    auto *area = new QVBoxLayout(content_);
    const bool emptyText =
        isEmptyText(options_.summary ? options_.summary->summaryDelta : std::nullopt);
    const rich_text::EmbedBuilders builders =
        formulas::ensureMathEmbedBuilder(options_.embedBuilders);
    // A reader without text gets a label and no editor, so editor_ stays null and other methods
    // test it before use.
    if (options_.readOnly && emptyText) {
        area->setContentsMargins(10, 10, 10, 10);
        empty_ = new ui::ToneLabel(kNoSummaryText, ui::LabelTone::muted, content_);
        QFont font = empty_->font();
        font.setPixelSize(13);
        font.setItalic(true);
        empty_->setFont(font);
        empty_->setWordWrap(true);
        area->addWidget(empty_);
    } else {
        rich_text::EditorConfig config;
        config.namedSizes = {{QStringLiteral("small"), 12},
                             {QStringLiteral("large"), 24},
                             {QStringLiteral("huge"), 36}};
        if (options_.readOnly) {
            area->setContentsMargins(10, 10, 10, 10);
            rich_content::applyQuillEditorWiring(
                config, rich_content::buildReadonlyCopyFixQuillEditorWiring(), builders);
        } else {
            area->setContentsMargins(8, 8, 8, 8);
            if (emptyText)
                config.placeholder = kSummaryPlaceholder;
            // binder_ exists whenever this path runs, because setOptions rebuilds the controller
            // on every change of readOnly.
            config.onInputAction = binder_->inputActionCallback();
            rich_content::applyQuillEditorWiring(
                config, rich_content::buildEditableQuillEditorWiring(), builders);
        }
        editor_ = new rich_text::Editor(controller_.get(), std::move(config), content_);
        rich_content::fitEditorToDocument(editor_,
                                          options_.readOnly ? 0 : kSummaryEditorMinimumHeight);
        // The frame's ground, the highlight included, shows through the text.
        QTextEdit *edit = editor_->textEdit();
        edit->viewport()->setAutoFillBackground(false);
        edit->setAutoFillBackground(false);
        // Feeds eventFilter, which turns the text's focus changes into calls to the shared
        // toolbar.
        edit->installEventFilter(this);
        area->addWidget(new rich_content::QuillContextMenuRegion(editor_, content_));
    }
    column_->addWidget(content_);
}

void StepSummaryEditor::takeTextIn() {
    if (options_.readOnly || !controller_)
        return;
    const QString text =
        options_.summary ? options_.summary->summaryDelta.value_or(QString()) : QString();
    // The page passing back what this editor sent: the controller, and the caret, stay.
    if (lastEmitted_ && text == *lastEmitted_)
        return;
    const delta::Delta document = rich_text::titleToDocument(text);
    // The incoming text is brought to the controller's own JSON form first, so one that differs
    // only in its spelling does not replace the document.
    if (QString::fromStdString(document.toJsonText()) == documentJson(*controller_))
        return;
    // A selection collapses to its moving end, held within the new document: an extent of 12
    // becomes 5 when the new length is 6, and stays 12 when it is 20. The clamp relies on a length
    // of at least 1.
    const rich_text::TextSelection kept = controller_->selection();
    // Makes onDocumentChanged ignore a change signalled during setDocument, so the flag has to be
    // lowered right after the call.
    applyingOutsideText_ = true;
    controller_->setDocument(document, rich_text::TextSelection::collapsed(std::clamp<qsizetype>(
                                           kept.extent, 0, document.length() - 1)));
    applyingOutsideText_ = false;
    // Counts the outside texts taken into a live controller; rebuilds do not raise it.
    ++revision_;
}

void StepSummaryEditor::onDocumentChanged() {
    if (applyingOutsideText_ || options_.readOnly || !controller_)
        return;
    const QString text = documentJson(*controller_);
    // Recorded before onChanged runs, because the page may answer with setOptions inside that
    // call, and takeTextIn must already know the text as an echo.
    lastEmitted_ = text;
    if (!options_.onChanged || !options_.summary)
        return;
    // A copy is changed, so the summary shared with the page stays as it was. options_ keeps the
    // old one until the page passes the next.
    auto next = std::make_shared<protocol::SolutionStepSummary>(*options_.summary);
    next->summaryDelta = text;
    options_.onChanged(next);
}

void StepSummaryEditor::runFocusRequest() {
    if (options_.readOnly || options_.pendingFocusField != focusField)
        return;
    // For step "s1" the request reads "s1:summary". One equal to the last is dropped, so a page
    // that repeats the pending field with each update does not pull the focus back again.
    const QString request = stepKey() + QStringLiteral(":") + focusField;
    if (lastFocusRequest_ == request)
        return;
    lastFocusRequest_ = request;
    scheduleFocus();
}

void StepSummaryEditor::scheduleFocus() {
    ui::afterFrame(this, [this] {
        // Made before its first show, the editor carries the request out once it shows.
        if (!isVisible()) {
            // The request is kept rather than reported as consumed; showEvent schedules it again.
            focusAwaitsShow_ = true;
            return;
        }
        // The frame is scrolled into view before the text takes focus, and the page is told only
        // after both.
        if (options_.scrollIntoView)
            options_.scrollIntoView(this);
        if (editor_)
            editor_->textEdit()->setFocus(Qt::OtherFocusReason);
        if (options_.onFocusConsumed)
            options_.onFocusConsumed();
    });
}

bool StepSummaryEditor::eventFilter(QObject *watched, QEvent *event) {
    if (editor_ && watched == editor_->textEdit() && !options_.readOnly &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool hasFocus = event->type() == QEvent::FocusIn;
        const QString key = ownerKey();
        if (options_.onEditorFocusChanged)
            options_.onEditorFocusChanged(key, hasFocus);
        // Activation follows the focus report and happens on gaining focus only. An empty ledger
        // is passed as no ledger at all.
        if (hasFocus && options_.onEditorActivated)
            options_.onEditorActivated(controller_.get(), key, kSummaryLabel,
                                       options_.propositions.isEmpty()
                                           ? std::nullopt
                                           : std::optional(options_.propositions));
    }
    // The event is only observed, so the text edit still handles its own focus.
    return QWidget::eventFilter(watched, event);
}

void StepSummaryEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    registerRegion();
    // The flag is cleared as it is read, so one waiting request is scheduled by one show.
    if (std::exchange(focusAwaitsShow_, false))
        scheduleFocus();
}

void StepSummaryEditor::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    unregisterRegion();
}

void StepSummaryEditor::registerRegion() {
    // A stored key means the region is registered, so showEvent and setOptions can both call this
    // without registering twice.
    if (registeredOwnerKey_ || !options_.registerEditorRegion)
        return;
    registeredOwnerKey_ = ownerKey();
    options_.registerEditorRegion(*registeredOwnerKey_, this);
}

void StepSummaryEditor::unregisterRegion() {
    if (!registeredOwnerKey_)
        return;
    // The stored key is used, not ownerKey(): after a change from step "a" to "b" the page still
    // knows the region as "summary:a". It is cleared before the callback, so a nested call finds
    // nothing to undo.
    const QString key = *std::exchange(registeredOwnerKey_, std::nullopt);
    if (options_.unregisterEditorRegion)
        options_.unregisterEditorRegion(key);
}

QCoro::Task<> StepSummaryEditor::confirmRemove() {
    // The editor may be destroyed while the dialog is open, so after the wait it is reached only
    // through this guarded pointer.
    QPointer<StepSummaryEditor> self = this;
    const app::DialogBuilder builder = [](QWidget *window) -> ui::Overlay * {
        QLabel *text = ui::plainLabel(
            QStringLiteral("删除后，本步骤的结论汇总内容将被清空。此操作不可撤销。"));
        text->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, QStringLiteral("确认删除结论汇总"), text);
        dialog->setObjectName(QStringLiteral("confirmRemoveSummary"));
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("删除"), ui::ButtonVariant::destructive, true);
        return dialog;
    };
    const QVariant chosen = co_await app::showAppDialog(this, builder);
    // Anything but a valid true, the value of the delete action, leaves the summary in place.
    if (!self || !chosen.isValid() || !chosen.toBool())
        co_return;
    // Read after the wait, so the handler called is the one current when the user confirms.
    if (self->options_.onRemove)
        self->options_.onRemove();
}

void StepSummaryEditor::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    const bool active = options_.activeFocusField == focusField;
    QColor ground = theme.background;
    // The highlight wins over flat: a flat editor is transparent only while it is not active.
    if (active)
        ground = summaryTint(theme.primary, 0.08);
    else if (options_.flat)
        ground = Qt::transparent;
    const QColor border = active ? theme.primary : theme.border;
    const qreal width = active ? 1.5 : 1.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so the frame moves in by half its width to stay inside the
    // widget: a 1.5 border on a width of 100 runs from 0.75 to 99.25.
    const QRectF frame = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(border, width));
    painter.setBrush(ground);
    painter.drawRoundedRect(frame, kSummaryFrameRadius, kSummaryFrameRadius);
}

}  // namespace solution_flow
