/*
 * Lets the user describe a topic and has the controller generate a draft and merge it into the
 * session. What the dialog shows besides the input comes from the controller's state, which
 * refresh() reads anew on each state change and each edit of the text. generate() and retry() both
 * wait for the controller and close the dialog with true only when a draft was merged. After a
 * failure it stays open with the message and a retry button.
 */
#include "features/mindmap_editor/widgets/drawer/ai_generation_dialog.h"

#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "shared/authoring/ai_generation_controller.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

using authoring::AiGenerationUiStatus;

constexpr int kMinLines = 6;
constexpr int kMaxLines = 12;
constexpr int kSpinnerSize = 14;
const QColor kSuccessColor(0x16, 0xa3, 0x4a);
const QColor kFailureColor(0xf9, 0x73, 0x16);

// A retry counts as running too, so it shows the progress row and blocks the buttons just as a
// first request does.
bool running(AiGenerationUiStatus status) {
    return status == AiGenerationUiStatus::loading || status == AiGenerationUiStatus::retrying;
}

// Both tests are needed after an await: the dialog may be destroyed, or already finished while the
// object still exists.
bool shown(const QPointer<AiGenerationDialog> &dialog) {
    return dialog && !dialog->isFinished();
}

}  // namespace

// The dialog's width is that of the body plus one xxl padding on either side.
AiGenerationDialog::AiGenerationDialog(QWidget *window)
    : FixedWidthDialog(window, QStringLiteral("AI 建谱草稿"), new QWidget,
                       bodyWidth + 2 * ui::space::xxl) {
    setObjectName(QStringLiteral("AiGenerationDialog"));
    body()->setFixedWidth(bodyWidth);

    QLabel *intro = ui::plainLabel(QStringLiteral(
        "输入你的教学意图、题型范围或关键知识点，系统会生成可编辑草稿并注入当前题谱。"
        "\n注意：草稿仅用于辅助，必须人工复核后再发布。"));
    intro->setWordWrap(true);

    field_ = new ui::TextArea(QString(), kMinLines);
    field_->setMaxLines(kMaxLines);
    field_->setPlaceholder(
        QStringLiteral("例如：请围绕一元二次方程构建“定义-判别式-根的情况-典型例题”的题谱草稿。"));
    // consumer_ doesn't exist yet at this point and refresh() dereferences it, so the field's text
    // must not be set before the end of the constructor.
    connect(field_, &ui::TextArea::textChanged, this, [this] { refresh(); });

    auto *spinner = new ui::CircularProgress(kSpinnerSize);
    spinner->setFixedSize(kSpinnerSize, kSpinnerSize);
    progress_ = ui::row({spinner, ui::plainLabel(QStringLiteral("AI 正在生成草稿，请稍候...")),
                         ui::Stretch{}})
                    .spacing(ui::space::sm)
                    .widget();
    message_ = ui::plainLabel(QString());
    message_->setWordWrap(true);
    QFont messageFont = message_->font();
    messageFont.setWeight(QFont::Medium);
    message_->setFont(messageFont);

    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);
    column->addWidget(intro);
    column->addWidget(field_);
    column->addWidget(progress_);
    column->addSpacing(ui::space::sm - ui::space::md);
    column->addWidget(message_);

    cancel_ = addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    retry_ = addAction(QStringLiteral("重试"), ui::ButtonVariant::outline);
    generate_ = addAction(QStringLiteral("生成草稿"), ui::ButtonVariant::primary);
    // Both start a request; the dialog closes only when a draft was merged.
    for (ui::Button *button : {retry_, generate_})
        disconnect(button, &QAbstractButton::clicked, this, nullptr);
    connect(retry_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(retry(), this, [] {}); });
    connect(generate_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(generate(), this, [] {}); });

    // Watching keeps the controller; it goes, and with it the outcome shown, when the dialog
    // closes, so that the next opening starts idle.
    consumer_ = std::make_unique<state::Consumer>(this, [this] { refresh(); });
    // Sets the first visibility and enabled states and makes the first watch, without which state
    // changes would not call back.
    refresh();
}

AiGenerationDialog::~AiGenerationDialog() = default;

// Works out each widget's state from scratch, so it can be called at any time once consumer_
// exists. A missing message is treated as an empty one and hides the label.
void AiGenerationDialog::refresh() {
    const authoring::AiGenerationUiState &ui =
        consumer_->watch(authoring::aiGenerationControllerProvider);
    const bool busy = running(ui.status);
    progress_->setVisible(busy);
    const QString message = ui.message.value_or(QString());
    message_->setVisible(!message.isEmpty());
    message_->setText(ui::labelText(message));
    QPalette palette = message_->palette();
    // Statuses other than success and failure use the theme's foreground, which also takes the
    // failure colour away once a retry is running.
    palette.setColor(QPalette::WindowText,
                     ui.status == AiGenerationUiStatus::success   ? kSuccessColor
                     : ui.status == AiGenerationUiStatus::failure ? kFailureColor
                                                                  : ui::themeOf(this).foreground);
    message_->setPalette(palette);
    // While a request runs, the cancel button can't close the dialog.
    cancel_->setEnabled(!busy);
    retry_->setVisible(ui.status == AiGenerationUiStatus::failure);
    // Blank input doesn't count: three spaces trim to nothing and leave the button disabled. After
    // a failure the button works beside retry, for a request with changed text.
    generate_->setEnabled(!busy && !field_->text().trimmed().isEmpty());
}

QCoro::Task<> AiGenerationDialog::generate() {
    QPointer<AiGenerationDialog> self(this);
    // Kept by the coroutine: the controller may outlive the dialog's hold on it.
    const std::shared_ptr<authoring::AiGenerationController> controller =
        consumer_->container()
            .notifier(authoring::aiGenerationControllerProvider)
            .shared_from_this();
    // The text is read before the first suspension; edits made while the request runs don't affect
    // it.
    QCoro::Task<bool> request =
        controller->generateAndInject(QPointer<QWidget>(this), field_->text());
    const bool merged = co_await std::move(request);
    // The dialog may have gone during the await, so from here on it is reached only through the
    // guarded pointer.
    if (merged && shown(self))
        self->done(true);
}

// Passes no text: the controller repeats its last request, and edits made in the field since then
// are not sent.
QCoro::Task<> AiGenerationDialog::retry() {
    QPointer<AiGenerationDialog> self(this);
    const std::shared_ptr<authoring::AiGenerationController> controller =
        consumer_->container()
            .notifier(authoring::aiGenerationControllerProvider)
            .shared_from_this();
    QCoro::Task<bool> request = controller->retryLast(QPointer<QWidget>(this));
    const bool merged = co_await std::move(request);
    if (merged && shown(self))
        self->done(true);
}

// Completes when the dialog has closed and drops its result, so the caller doesn't learn whether a
// draft was merged.
QCoro::Task<> showAiGenerationDialog(QWidget *context) {
    auto shown = app::showAppDialog(
        context, [](QWidget *window) -> ui::Overlay * { return new AiGenerationDialog(window); });
    co_await std::move(shown);
}

}  // namespace mindmap_editor
