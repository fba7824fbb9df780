/*
 * Shows the SMS sign-in form with a consent row and links to the other sign-in pages, or a
 * progress indicator while a request runs. The whole content is built in the constructor, and
 * refresh only copies the controller's state onto it. Input goes the other way: the form and the
 * consent row call the controller, and the resulting state comes back through the consumer.
 */
#include "features/auth/phone/phone_login_page.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/phone/phone_code_form.h"
#include "features/auth/phone/phone_login_page_notifier.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTimer>

namespace auth {

const QString PhoneLoginPage::hint = QStringLiteral(
    "输入手机号并验证后即可登录；若该手机号尚未设置短信密码，验码通过后会进入设密页继续。");

PhoneLoginPage::PhoneLoginPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , stack_(new QStackedLayout(this))
    , progress_(centredProgress()) {
    setObjectName(QStringLiteral("PhoneLoginPage"));
    // Looked up at each call, not once here, because the provider scope is not known yet during
    // construction. The lambda captures only the page, so copies of it can go into the callbacks
    // below.
    const auto controller = [this]() -> PhoneLoginController & {
        return consumer_.container().notifier(phoneLoginControllerProvider);
    };
    form_ = new PhoneCodeForm(
        {.send = [this, controller](QString phone) { return controller().startLogin(this, phone); },
         .verify = [this,
                    controller](QString code,
                                QString phone) { controller().verifyCode(code, this, phone); }});
    agreement_ = new PermissionAgreementSection(
        false, [controller](bool value) { controller().setAgreementAccepted(value); });
    QWidget *links =
        ui::row({ui::Stretch{},
                 textLink(QStringLiteral("手机号密码登录"),
                          [this] { goTo(this, QStringLiteral("/phone-password-login")); }),
                 textLink(QStringLiteral("返回邮箱登录"),
                          [this] { goTo(this, QStringLiteral("/auth")); }),
                 ui::Stretch{}})
            .widget();
    // The fields stay while the progress shows, so their texts survive it.
    content_ = centredColumn(ui::column({authHeader(QStringLiteral("短信登录")), dimmedHint(hint),
                                         form_, agreement_, links})
                                 .spacing(12)
                                 .widget(),
                             true);
    stack_->addWidget(progress_);
    stack_->addWidget(content_);
    // QStackedLayout makes the first widget added the current one, which would be the progress;
    // this shows the form until the first refresh.
    stack_->setCurrentWidget(content_);
    // The provider scope is known once the page has its place.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

bool PhoneLoginPage::showsProgress() const {
    return stack_->currentWidget() == progress_;
}

// Watching the provider here is what brings later state changes back to this method through the
// consumer's callback.
void PhoneLoginPage::refresh() {
    const PhoneLoginUiState &state = consumer_.watch(phoneLoginControllerProvider);
    stack_->setCurrentWidget(state.isLoading ? progress_ : content_);
    // Follows the request id alone, so the code row also stays selected under the progress
    // indicator while a code is being verified.
    form_->setCodeRequested(state.loginRequestId.has_value());
    agreement_->setValue(state.agreementAccepted);
}

}  // namespace auth
