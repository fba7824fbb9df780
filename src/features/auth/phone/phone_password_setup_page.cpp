/*
 * Shows a verified phone and code with a field for a new password, driven by the draft and the
 * submitting flag that refresh() reads. The outer stack switches between a bare progress
 * indicator, used while there is no draft, and the scaffold; inside the scaffold a second stack
 * switches between form and progress. Losing the draft makes the page leave for "/phone-login",
 * while the back button drops the draft and tries to pop first.
 */
#include "features/auth/phone/phone_password_setup_page.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/phone/phone_password_setup_draft_provider.h"
#include "features/auth/phone/phone_password_setup_page_notifier.h"
#include "features/auth/widgets/register_password_view.h"
#include "lib/ui/layout.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/text_field.h"
#include "services/session/email_sign_in_controller.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>

namespace auth {

namespace {

// Shows a verified value: not editable, never focused, so no caret blinks in it.
ui::TextField *displayField(const QString &label) {
    auto *field = new ui::TextField(label);
    QLineEdit *edit = field->lineEdit();
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setCursor(Qt::ArrowCursor);
    return field;
}

// An equal text is skipped because setText would still move the cursor and clear the selection.
void showText(ui::TextField *field, const QString &text) {
    if (field->lineEdit()->text() != text)
        field->lineEdit()->setText(text);
}

}  // namespace

const QString PhonePasswordSetupPage::hint = QStringLiteral("验证码已通过，请设置短信密码后继续。");

PhonePasswordSetupPage::PhonePasswordSetupPage(QWidget *parent)
    : QWidget(parent)
    // Watching from inside a watcher's update is not allowed: the page follows on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , newPassword_(new app::TextValue(this))
    , stack_(new QStackedLayout(this))
    , loading_(centredProgress()) {
    setObjectName(QStringLiteral("PhonePasswordSetupPage"));
    app::FBackButton::Options backOptions;
    backOptions.onPress = [this] { back(this); };
    back_ = new app::FBackButton(backOptions);
    auto *header = new ui::Header(QStringLiteral("设置短信密码"));
    header->addLeading(back_);

    form_ = buildForm();
    submitting_ = centredProgress();
    auto *body = new QWidget();
    body_ = new QStackedLayout(body);
    body_->addWidget(form_);
    body_->addWidget(submitting_);

    auto *scaffold = new ui::Scaffold();
    scaffold->setHeader(header);
    scaffold->setBody(body);
    scaffold_ = scaffold;

    stack_->addWidget(loading_);
    stack_->addWidget(scaffold_);
    stack_->setCurrentWidget(loading_);
    // The provider scope is known once the page has its place.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

PhonePasswordSetupPage::~PhonePasswordSetupPage() = default;

// The outer stack decides first: while it shows loading_, the body's current widget is not visible
// and says nothing.
PhonePasswordSetupPage::Display PhonePasswordSetupPage::display() const {
    if (stack_->currentWidget() == loading_)
        return Display::progress;
    return body_->currentWidget() == submitting_ ? Display::submitting : Display::form;
}

QWidget *PhonePasswordSetupPage::buildForm() {
    phone_ = displayField(QStringLiteral("手机号"));
    code_ = displayField(QStringLiteral("验证码"));
    password_ = new RegisterPasswordView(
        [this] { submit(); }, newPassword_, QStringLiteral("设置短信密码"),
        QStringLiteral("请输入短信密码"), QStringLiteral("设置密码并继续"));
    return centredColumn(
        ui::column({dimmedHint(hint), phone_, code_, password_}).spacing(12).widget(), true);
}

void PhonePasswordSetupPage::refresh() {
    const std::optional<PhonePasswordSetupDraft> draft =
        consumer_.watch(phonePasswordSetupDraftProvider);
    // Watched before the return below, so both values are followed even without a draft.
    const bool submitting = consumer_.watch(phonePasswordSetupControllerProvider).isSubmitting;

    showText(phone_, draft ? draft->phone : QString());
    showText(code_, draft ? draft->verificationCode : QString());

    const bool missing = !draft;
    // Acts on a change only. An empty draftMissing_ differs from both values, so a first look
    // without a draft schedules the leaving, and a first look with one just stores false. When
    // that draft is cleared, false becomes true and the leaving is scheduled once, however many
    // refreshes follow.
    if (draftMissing_ != missing) {
        draftMissing_ = missing;
        if (missing)
            QTimer::singleShot(0, this, [this] { leaveWithoutDraft(); });
    }

    if (missing) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    // The inner stack is set first, so the scaffold does not appear with the wrong widget.
    body_->setCurrentWidget(submitting ? submitting_ : form_);
    stack_->setCurrentWidget(scaffold_);
}

void PhonePasswordSetupPage::submit() {
    consumer_.container()
        .notifier(phonePasswordSetupControllerProvider)
        .finishPasswordSetup(this, newPassword_->text());
}

// Runs a turn after it was scheduled, so the page may have lost its place by then; only a mounted
// page navigates.
void PhonePasswordSetupPage::leaveWithoutDraft() {
    consumer_.container().notifier(phonePasswordSetupControllerProvider).abandonDraft();
    if (isPageMounted(this))
        goTo(this, QStringLiteral("/phone-login"));
}

// Static and given a QPointer because the page may be destroyed while this coroutine waits for the
// pop. The pointer is checked again after the wait, and the route is changed only if nothing was
// popped.
QCoro::Task<> PhonePasswordSetupPage::back(QPointer<PhonePasswordSetupPage> page) {
    if (!page)
        co_return;
    page->consumer_.container().notifier(phonePasswordSetupControllerProvider).abandonDraft();
    const bool popped = co_await app::popWithAdaptiveNavigator(page);
    if (!popped && isPageMounted(page.data()))
        goTo(page, QStringLiteral("/phone-login"));
}

}  // namespace auth
