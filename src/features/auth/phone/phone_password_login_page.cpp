/*
 * Shows a phone and password form, or a progress indicator while a sign-in runs. Consent changes
 * and submits go to the login controller; its state comes back through refresh(), which sets the
 * consent box and picks the visible widget. The form is built once and only hidden, so typed texts
 * are still there when a sign-in fails and the form returns.
 */
#include "features/auth/phone/phone_password_login_page.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/phone/phone_password_login_page_notifier.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/text_field.h"
#include "services/session/email_sign_in_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>

namespace auth {

const QString PhonePasswordLoginPage::hint =
    QStringLiteral("仅适用于已设置短信密码的手机号账号；若该手机号尚未设置短信密码，请先使用短信登"
                   "录并在验码后进入设密页。");

// buildContent() runs in the initializer list, uses password_ and sets phone_, passwordField_ and
// agreement_. These must stay declared before content_: members are initialized in declaration
// order, and a later nullptr initializer would wipe the pointers. The timers name the page as
// context, so they do not fire once it is destroyed.
PhonePasswordLoginPage::PhonePasswordLoginPage(QWidget *parent)
    : QWidget(parent)
    // Watching from inside a watcher's update is not allowed: the page follows on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , password_(new app::TextValue(this))
    , stack_(new QStackedLayout(this))
    , content_(buildContent())
    , loading_(centredProgress()) {
    setObjectName(QStringLiteral("PhonePasswordLoginPage"));
    stack_->addWidget(content_);
    stack_->addWidget(loading_);
    // The provider scope is known once the page has its place.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

PhonePasswordLoginPage::~PhonePasswordLoginPage() = default;

ui::Button *PhonePasswordLoginPage::button(const QString &text) const {
    // Searches all descendants and takes the first exact match; without a match the result is
    // null.
    for (ui::Button *candidate : findChildren<ui::Button *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

bool PhonePasswordLoginPage::showsProgress() const {
    return stack_->currentWidget() == loading_;
}

QWidget *PhonePasswordLoginPage::buildContent() {
    // The input hint steers an on-screen keyboard and does not check the text.
    phone_ = lineField(QStringLiteral("手机号"), QStringLiteral("请输入手机号"),
                       Qt::ImhDialableCharactersOnly);
    passwordField_ =
        new PasswordTextField(password_, QStringLiteral("密码"), QStringLiteral("请输入密码"));
    // The container is fetched at the moment of use, since this code runs in the constructor,
    // before the page has its place.
    agreement_ = new PermissionAgreementSection(false, [this](bool value) {
        consumer_.container()
            .notifier(phonePasswordLoginControllerProvider)
            .setAgreementAccepted(value);
    });

    auto *signIn = new ui::Button(QStringLiteral("登录"));
    signIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(signIn, &ui::Button::clicked, this, [this] {
        consumer_.container()
            .notifier(phonePasswordLoginControllerProvider)
            .submit(this, password_->text(), phone_->text());
    });
    // Return in the phone field moves on to the password; in the password it signs in.
    connect(phone_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { passwordField_->lineEdit()->setFocus(); });
    // Going through the button gives Return and a click the same submit.
    connect(passwordField_->lineEdit(), &QLineEdit::returnPressed, signIn, &ui::Button::click);

    QWidget *links = ui::row({ui::Stretch{},
                              textLink(QStringLiteral("短信登录"),
                                       [this] { navigate(QStringLiteral("/phone-login")); }),
                              textLink(QStringLiteral("返回邮箱登录"),
                                       [this] { navigate(QStringLiteral("/auth")); }),
                              ui::Stretch{}})
                         .spacing(12)
                         .widget();

    return centredColumn(ui::column({authHeader(QStringLiteral("手机号密码登录")), dimmedHint(hint),
                                     phone_, passwordField_, agreement_, signIn, links})
                             .spacing(12)
                             .widget(),
                         true);
}

void PhonePasswordLoginPage::refresh() {
    const PhonePasswordLoginUiState now = consumer_.watch(phonePasswordLoginControllerProvider);
    // Needed when the consent changes without a click, as when the stored answer arrives after the
    // page was built.
    agreement_->setValue(now.agreementAccepted);
    stack_->setCurrentWidget(now.isLoading ? loading_ : content_);
}

void PhonePasswordLoginPage::navigate(const QString &location) {
    goTo(this, location);
}

}  // namespace auth
