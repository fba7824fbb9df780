/*
 * The pages of e-mail registration and password reset, one per step. EmailStepPage puts off
 * building until the event loop runs, builds the content once and then calls refresh after each
 * provider change. The subclasses supply the content and check consent or address before they call
 * the controller. Typed text lives in the controller's text values, to which the fields are bound,
 * so the submit methods read it there and not from the widgets. The last page also asks the server
 * whether the new password equals the old one before it finishes the reset.
 */
#include "features/auth/pages/email_step_pages.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/pages/register_agreements.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "features/auth/widgets/register_password_view.h"
#include "lib/ui/buttons.h"
#include "lib/ui/field_text.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "protocol/auth_modules/sms_core/sms_core.h"
#include "protocol/client/client.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/session/email_sign_in_controller.h"
#include "services/session/providers/auth_controller_provider.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/error_display.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace auth {

namespace {

const QString smile = QStringLiteral("☺");

// A row of the smiling face and the text, centred.
QWidget *sentRow(const QString &text, int pixelSize) {
    QLabel *face = ui::plainLabel(smile);
    QLabel *label = ui::plainLabel(text);
    for (QLabel *each : {face, label}) {
        QFont font = each->font();
        font.setPixelSize(pixelSize);
        font.setBold(true);
        each->setFont(font);
    }
    return ui::row({ui::Stretch{}, face, label, ui::Stretch{}}).spacing(8).widget();
}

// `value` belongs to the controller. The binding carries what is typed into it, and that is where
// submit and requestCode look for the address.
ui::TextField *makeEmailField(const QString &hint, app::TextValue *value, bool clearButton) {
    auto *field = new ui::TextField(QStringLiteral("邮箱"));
    QLineEdit *edit = field->lineEdit();
    edit->setPlaceholderText(hint);
    edit->setClearButtonEnabled(clearButton);
    edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // "next": Return moves on rather than submitting.
    QObject::connect(edit, &QLineEdit::returnPressed, edit,
                     [edit] { edit->nextInFocusChain()->setFocus(Qt::TabFocusReason); });
    ui::bindKeptText(edit, value);
    return field;
}

ui::TextField *makeCodeField(app::TextValue *value) {
    auto *field = new ui::TextField(QStringLiteral("验证码"));
    field->lineEdit()->setPlaceholderText(QStringLiteral("请输入验证码"));
    ui::bindKeptText(field->lineEdit(), value);
    return field;
}

// `owner` is the connection's context: once it is destroyed the callback is no longer called. That
// is why the pages can pass themselves as owner and capture `this`.
ui::Button *wideButton(const QString &text, QWidget *owner, std::function<void()> onPressed,
                       ui::ButtonVariant variant = ui::ButtonVariant::primary) {
    auto *button = new ui::Button(text, variant);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(button, &ui::Button::clicked, owner, std::move(onPressed));
    return button;
}

}  // namespace

const QString EmailStepPage::consentTitle = QStringLiteral("请先同意权限协议");
const QString EmailStepPage::badEmailTitle = QStringLiteral("邮箱格式错误");
const QString EmailStepPage::badEmailDescription = QStringLiteral("邮箱格式应该为******@***.***");

// The content cannot be built right here: during a base class constructor a virtual call does not
// reach the subclass, so buildContent would not be the page's own. The zero timer runs after the
// whole object exists, and with `this` as its context it is dropped if the page is destroyed
// first.
EmailStepPage::EmailStepPage(QWidget *parent)
    : QWidget(parent)
    // Building watches providers, which must not happen inside a watcher's update.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { showState(); }); })
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    // The provider scope is known once the page has its place.
    QTimer::singleShot(0, this, [this] { showState(); });
}

EmailStepPage::~EmailStepPage() = default;

// Reached from the constructor's timer and from each provider update, in whichever order they
// come. The first call builds and the later ones just refresh. Because refresh always follows the
// build, the subclasses can use the widgets made in buildContent there without a null check.
void EmailStepPage::showState() {
    if (!built_) {
        built_ = true;
        layout_->addWidget(buildContent());
    }
    refresh();
}

// Goes by the text shown at the moment, at any depth below the page. With two equal labels the
// first one found is returned, and null when there is none, so callers have to check.
ui::Button *EmailStepPage::button(const QString &text) const {
    for (ui::Button *candidate : findChildren<ui::Button *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// Looked up at each call. The shared pointer keeps the controller alive for as long as the caller
// holds it, so click handlers store a weak one instead.
std::shared_ptr<app::EmailSignInController> EmailStepPage::controller() {
    return consumer_.container().read(app::authControllerProvider);
}

// A column whose layout is not a box layout keeps its own spacing and is still centred.
QWidget *EmailStepPage::centred(QWidget *column, int spacing) {
    if (auto *box = qobject_cast<QBoxLayout *>(column->layout()))
        box->setSpacing(spacing);
    return centredColumn(column);
}

// The handler holds a weak pointer so that a button on screen does not prolong the controller's
// life. If the controller is gone the click does nothing.
ui::Button *EmailStepPage::backToLogin(const QString &text) {
    std::weak_ptr<app::EmailSignInController> weak = controller();
    return wideButton(
        text, this,
        [weak] {
            if (auto alive = weak.lock())
                alive->navigateTo(app::EmailSignInScreen::login);
        },
        ui::ButtonVariant::ghost);
}

void EmailStepPage::toast(const QString &title, const QString &description) {
    app::showThemedToast(this, title, description);
}

// ---- EmailRegisterPage -----------------------------------------------------------------------

const QString EmailRegisterPage::consentDescription =
    QStringLiteral("需要同意权限与用户协议后才能注册");

EmailRegisterPage::EmailRegisterPage(QWidget *parent)
    : EmailStepPage(parent) {}

QWidget *EmailRegisterPage::buildContent() {
    const auto flow = controller();
    email_ = makeEmailField(QStringLiteral("请输入您的邮箱地址"), &flow->email(), true);
    // The provider holds the consent and the section merely displays it. A toggle is written to
    // the provider, whose update comes back through showState to refresh and sets the section's
    // value. Code that needs the answer, like submit, reads the provider.
    agreement_ = new PermissionAgreementSection(
        consumer().watch(emailRegisterAgreementProvider), [this](bool value) {
            consumer().container().notifier(emailRegisterAgreementProvider).set(value);
        });
    QWidget *column = ui::column({authHeader(QStringLiteral("注册")), email_, agreement_,
                                  wideButton(QStringLiteral("确定"), this, [this] { submit(); }),
                                  backToLogin(QStringLiteral("前往登录"))})
                          .widget();
    return centred(column, 8);
}

void EmailRegisterPage::refresh() {
    agreement_->setValue(consumer().watch(emailRegisterAgreementProvider));
}

// Consent is checked before the address, so a user who fails both sees the consent toast first.
// Either refusal returns before the controller is called and leaves the typed address alone.
void EmailRegisterPage::submit() {
    if (!consumer().container().read(emailRegisterAgreementProvider)) {
        toast(consentTitle, consentDescription);
        return;
    }
    const auto flow = controller();
    // As typed: a space around the address is refused here, unlike on the reset page.
    if (!app::isValidEmailAddress(flow->email().text())) {
        toast(badEmailTitle, badEmailDescription);
        return;
    }
    flow->startRegistration();
}

// ---- ValidatePage ----------------------------------------------------------------------------

const QString ValidatePage::hint =
    QStringLiteral("提示:如果邮箱已被注册,您将不会收到验证码。请尝试登录或使用其他邮箱。");

ValidatePage::ValidatePage(QWidget *parent)
    : EmailStepPage(parent) {}

// The code goes to the controller as typed; nothing on this page checks it, not even for being
// empty.
QWidget *ValidatePage::buildContent() {
    const auto flow = controller();
    std::weak_ptr<app::EmailSignInController> weak = flow;
    QLabel *note = ui::plainLabel(hint);
    QFont font = note->font();
    font.setPointSize(12);
    note->setFont(font);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: grey;"));
    code_ = makeCodeField(&flow->verificationCode());
    QWidget *column = ui::column({sentRow(QStringLiteral("邮箱验证码已送达"), 20), note, code_,
                                  wideButton(QStringLiteral("确定"), this,
                                             [weak] {
                                                 if (auto alive = weak.lock())
                                                     alive->verifyRegistrationCode();
                                             }),
                                  backToLogin()})
                          .widget();
    return centred(column, 16);
}

// ---- RegisterFinishPage ----------------------------------------------------------------------

const QString RegisterFinishPage::consentDescription =
    QStringLiteral("需要同意权限与用户协议后才能完成注册");

RegisterFinishPage::RegisterFinishPage(QWidget *parent)
    : EmailStepPage(parent) {}

QWidget *RegisterFinishPage::buildContent() {
    const auto flow = controller();
    // The password view is given submit as its callback and brings its own confirm button text, so
    // no wideButton is added here as on the other pages.
    password_ =
        new RegisterPasswordView([this] { submit(); }, &flow->password(), QStringLiteral("密码"),
                                 QStringLiteral("请输入密码"), QStringLiteral("确认"));
    agreement_ = new PermissionAgreementSection(
        consumer().watch(registerFinishAgreementProvider), [this](bool value) {
            consumer().container().notifier(registerFinishAgreementProvider).set(value);
        });
    QWidget *column =
        ui::column({authHeader(QStringLiteral("设置密码")), password_, agreement_, backToLogin()})
            .widget();
    return centred(column, 24);
}

void RegisterFinishPage::refresh() {
    agreement_->setValue(consumer().watch(registerFinishAgreementProvider));
}

// Reads a provider separate from the one behind the first registration page, so the two consents
// are stored and checked independently. The password itself is not examined here.
void RegisterFinishPage::submit() {
    if (!consumer().container().read(registerFinishAgreementProvider)) {
        toast(consentTitle, consentDescription);
        return;
    }
    controller()->finishRegistration();
}

// ---- PasswordResetPage -----------------------------------------------------------------------

PasswordResetPage::PasswordResetPage(QWidget *parent)
    : EmailStepPage(parent) {}

// One class serves two screens: entering the address and entering the code. The screen is read
// once, while building, and showState does not build again, so a page never turns from one into
// the other. Only the field of the chosen screen is created.
QWidget *PasswordResetPage::buildContent() {
    const auto flow = controller();
    std::weak_ptr<app::EmailSignInController> weak = flow;
    // Makes a click handler from a pointer to a controller method that takes no arguments. The
    // handler locks the weak pointer at the time of the click, so `alive` holds the controller
    // during the call and a click after its end is ignored.
    const auto later = [weak](QCoro::Task<> (app::EmailSignInController::*operation)()) {
        return [weak, operation] {
            if (auto alive = weak.lock())
                ((*alive).*operation)();
        };
    };
    QWidget *column = nullptr;
    // The shell builds a new page for each screen.
    if (flow->screen() == app::EmailSignInScreen::verifyPasswordReset) {
        code_ = makeCodeField(&flow->verificationCode());
        auto *resend = new ui::Button(QStringLiteral("重新发送"), ui::ButtonVariant::ghost);
        connect(resend, &ui::Button::clicked, this,
                later(&app::EmailSignInController::resendVerificationCode));
        QWidget *codeRow = ui::row({{code_, 1}, {resend, 0, Qt::AlignBottom}}).spacing(8).widget();
        column =
            ui::column({sentRow(QStringLiteral("验证码已送达, 请前往邮箱查看"), 20), codeRow,
                        wideButton(QStringLiteral("确认"), this,
                                   later(&app::EmailSignInController::verifyPasswordResetCode)),
                        backToLogin()})
                .widget();
    } else {
        email_ = makeEmailField(QStringLiteral("请输入邮箱"), &flow->email(), false);
        column =
            ui::column({authHeader(QStringLiteral("找回密码")), email_,
                        wideButton(QStringLiteral("发送验证码"), this, [this] { requestCode(); }),
                        backToLogin()})
                .widget();
    }
    return centred(column, 24);
}

void PasswordResetPage::requestCode() {
    const auto flow = controller();
    if (!app::isValidEmailAddress(flow->email().text().trimmed())) {
        toast(badEmailTitle, badEmailDescription);
        return;
    }
    // The controller's text values are shared by the steps, so a password or code from an earlier
    // attempt would turn up in the next fields. They are cleared after the address check, which
    // means a refused address does not lose them.
    flow->password().clear();
    flow->verificationCode().clear();
    flow->startPasswordReset();
}

// ---- ResetFinishPage -------------------------------------------------------------------------

const QString ResetFinishPage::sameTitle = QStringLiteral("修改前后毫无变化");
const QString ResetFinishPage::sameBody =
    QStringLiteral("你这是原地踏步式改密吗？\n哎呀，谁说生活不是如此呢\n"
                   "原地踏步也好过停滞不前，至少咱们能登录了不是吗？");
const QString ResetFinishPage::sameToast = QStringLiteral("新密码不能与旧密码相同");

ResetFinishPage::ResetFinishPage(QWidget *parent)
    : EmailStepPage(parent) {}

QWidget *ResetFinishPage::buildContent() {
    const auto flow = controller();
    password_ = new PasswordTextField(&flow->password(), QStringLiteral("新密码"),
                                      QStringLiteral("请输入密码"));
    QWidget *column =
        ui::column({authHeader(QStringLiteral("设置新密码")), password_,
                    wideButton(QStringLiteral("确认修改密码"), this, [this] { submit(); }),
                    backToLogin()})
            .widget();
    return centred(column, 24);
}

namespace {

// Finishes the reset at once when the new password differs from the old one; otherwise tells the
// user and may offer to go to the login screen. `page` can become null at each co_await.
// `checking` points into the page, so it may be written only after `page` has been tested, and
// each path on which the page survives must set it back to false or submit stays blocked. The
// controller and client are held by value and last until the coroutine ends.
QCoro::Task<> checkSamePassword(QPointer<ResetFinishPage> page,
                                std::shared_ptr<app::EmailSignInController> flow,
                                std::shared_ptr<protocol::Client> client, bool *checking) {
    // Copied before the first suspension, so typing during the request does not alter what is
    // compared.
    const QString password = flow->password().text();
    const QString email = flow->email().text().trimmed();
    bool same = false;
    try {
        same = co_await client->passwordReset.isSameAsOldPassword(email, password);
    } catch (...) {
        // Nothing is changed; the user hears why through the error handler.
        if (page)
            *checking = false;
        // The handler is called even when the page is gone, but then gets a null display.
        app::WidgetErrorDisplay display(page.data());
        app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                  QStringLiteral("ResetFinishPage.submit"),
                                  page ? &display : nullptr);
        co_return;
    }
    // Without a page there is nobody to ask, so the reset goes ahead even if the password is the
    // same.
    if (!same || !page) {
        if (page)
            *checking = false;
        co_await flow->finishPasswordReset();
        co_return;
    }
    std::shared_ptr<protocol::SmsSamePasswordBanner> banner;
    try {
        banner = co_await client->smsAuthUi.getSamePasswordBanner();
    } catch (...) {
        // The banner only supplies wording, so a failed request is not reported: null leads to the
        // dialog with the built-in texts.
        banner = nullptr;
    }
    if (!page)
        co_return;
    *checking = false;
    // A banner that is switched off replaces the dialog with a short toast. A missing banner does
    // not count as switched off.
    if (banner && !banner->enabled) {
        app::showThemedToast(page, ResetFinishPage::sameToast);
        co_return;
    }
    // Title and body fall back separately: a banner with a title and an empty body gives its own
    // title above sameBody.
    const QString title = banner && banner->title && !banner->title->isEmpty()
                              ? *banner->title
                              : ResetFinishPage::sameTitle;
    const QString body = banner && banner->body && !banner->body->isEmpty()
                             ? *banner->body
                             : ResetFinishPage::sameBody;
    // Named, not a temporary of the co_await expression, which GCC may destroy twice.
    const app::DialogBuilder builder = [title, body](QWidget *window) -> ui::Overlay * {
        QLabel *text = ui::plainLabel(body);
        text->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, title, text);
        dialog->addAction(QStringLiteral("继续修改"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("去登录"), ui::ButtonVariant::primary, true);
        return dialog;
    };
    // An empty QVariant also converts to false, so without a definite choice of login the user
    // stays on this page.
    const QVariant chosen = co_await app::showAppDialog(page, builder);
    // The password stays as it was: the old one still signs in.
    if (chosen.toBool() && !flow->disposed())
        flow->navigateTo(app::EmailSignInScreen::login);
}

}  // namespace

// checking_ turns away further presses while a check is under way. It is set before the coroutine
// is called because QCoro starts a task immediately, and the coroutine is what clears it. The
// returned task is not kept; dropping it does not cancel the work.
void ResetFinishPage::submit() {
    if (checking_)
        return;
    checking_ = true;
    checkSamePassword(this, controller(), consumer().container().read(app::clientProvider),
                      &checking_);
}

}  // namespace auth
