/*
 * Puts one proposition's content into a dialog with a single rich-text field and hands back the
 * edited document, or nothing when the dialog closes without a valid result. The dialog edits
 * through a controller of its own, filled from a JSON round trip of the starting document. When it
 * finishes, the document goes from the controller to saved_, from there to a slot shared with the
 * waiting coroutine, and then to the caller.
 */
#include "features/flow_editor/proposition_edit_dialog.h"

#include "features/flow_editor/solution_flow_delta_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/clipboard_paste.h"
#include "widgets/shared/app_dialogs.h"

#include <QLayout>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace flow_editor {

namespace {

const QString propositionPlaceholder = QStringLiteral("输入命题文本，可插入公式");

}  // namespace

namespace detail {

_PropositionEditDialog::_PropositionEditDialog(QWidget *window, const QString &title,
                                               const delta::Delta &initialDocument)
    : ui::Dialog(window, title, new QWidget)
    , controller_(rich_content::createClipboardAwareController(
          delta::Delta::fromJson(initialDocument.toJson()),
          rich_text::TextSelection::collapsed(0))) {
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    field_ = new SolutionFlowDeltaEditor(
        controller_.get(), {.placeholder = propositionPlaceholder,
                            .height = fieldHeight,
                            .autoFocus = true,
                            .growWithContent = false,
                            .embedBuilders = {std::make_shared<formulas::MathEmbedBuilder>()}});
    field_->setFixedWidth(fieldWidth);
    column->addWidget(field_);

    addAction(QStringLiteral("取消"), ui::ButtonVariant::quiet);
    addAction(QStringLiteral("保存"), ui::ButtonVariant::primary, true);
    // Taken while the dialog still holds it; the document handed out is a value of its own.
    connect(this, &ui::Overlay::finished, this, [this](const QVariant &result) {
        if (result.isValid())
            saved_ = controller_->document();
    });
}

_PropositionEditDialog::~_PropositionEditDialog() {
    // The field goes first (its binder lets go of the controller), then the controller.
    delete field_;
    controller_->dispose();
}

void _PropositionEditDialog::layoutContent() {
    QWidget *card = content();
    const QMargins margins = card->layout()->contentsMargins();
    // Field plus card margins, but at least 16 clear on either side. With margins of 24 the card
    // wants 568; in a dialog 400 wide it gets min(568, 368) = 368 and starts at x = 16.
    const int width =
        std::min(fieldWidth + margins.left() + margins.right(), std::max(0, this->width() - 32));
    const int height = std::min(card->sizeHint().height(), this->height() - 32);
    card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

// The caret belongs to the inner text edit, so that widget is named rather than the field around
// it.
QWidget *_PropositionEditDialog::initialFocus() const {
    return field_->editor() ? static_cast<QWidget *>(field_->editor()->textEdit())
                            : ui::Dialog::initialFocus();
}

}  // namespace detail

QCoro::Task<std::optional<delta::Delta>>
showPropositionEditDialog(QWidget *context, const protocol::SolutionProposition &proposition) {
    // The reference is read here, before the coroutine first suspends, so the proposition need not
    // outlive the wait.
    const delta::Delta initial = node_editing::propositionToDocument(proposition);
    // Shared between the coroutine and the dialog's handler, so the document can be read after the
    // wait without touching the dialog.
    auto saved = std::make_shared<std::optional<delta::Delta>>();
    const auto build = [initial, saved](QWidget *window) -> ui::Overlay * {
        auto *dialog =
            new detail::_PropositionEditDialog(window, QStringLiteral("编辑命题"), initial);
        // Connected after the constructor's own handler. Qt runs slots in the order of connection,
        // so saved_ is already filled when this one copies it.
        QObject::connect(dialog, &ui::Overlay::finished, dialog,
                         [dialog, saved] { *saved = dialog->savedDocument(); });
        return dialog;
    };
    const QVariant result = co_await app::showAppDialog(context, build);
    if (!result.isValid() || !*saved)
        co_return std::nullopt;
    std::optional<delta::Delta> document = std::move(*saved);
    co_return document;
}

}  // namespace flow_editor
