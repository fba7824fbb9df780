/*
 * Shows the log-in form from the page state and passes the user's actions to the page controller
 * or the sign-in controller. A provider change queues refresh(), which shows a pending view until
 * there is a value, builds the form once from the first value, and then pushes the current value
 * into it through apply(). The typed e-mail and password sit in text values of the sign-in
 * controller, while the remember and consent flags live in the page state. A press on either
 * switch therefore goes to the page controller and comes back through a refresh.
 */
#include "features/auth/pages/login_page.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/pages/login_page_controller.h"
#include "features/auth/pages/login_password_view.h"
#include "features/auth/wechat/wechat_login_notifier.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "lib/ui/buttons.h"
#include "lib/ui/field_text.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/select.h"
#include "lib/ui/text_field.h"
#include "services/session/email_sign_in_controller.h"
#include "services/session/providers/auth_controller_provider.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>

namespace auth {

const QString LoginPage::switchAccountHint = QStringLiteral("切换已保存账号");
const QString LoginPage::wechatHint =
    QStringLiteral("当前为桌面/网页端，点击后将打开外部页面进行微信扫码登录。");

LoginPage::LoginPage(Actions actions, QWidget *parent)
    : QWidget(parent)
    , actions_(std::move(actions))
    // Showing the content builds the providers its controls watch, which must not happen
    // inside a watcher's update: the page refreshes on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , stack_(new QStackedLayout(this))
    , loading_(centredProgress()) {
    // The first widget added to a QStackedLayout becomes its current one, so the progress view
    // shows until the first refresh runs.
    stack_->addWidget(loading_);
    // The provider scope is known once the page has its place.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

LoginPage::~LoginPage() = default;

// Searches all descendants, nested ones included, for an exact match of the text. The result is
// null when nothing matches, as for the form's labels before the form is built.
ui::Button *LoginPage::button(const QString &text) const {
    for (ui::Button *candidate : findChildren<ui::Button *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

void LoginPage::refresh() {
    // Held while the page lives, so that an attempt in flight blocks a second press.
    consumer_.watch(wechatLoginControllerProvider);
    const state::AsyncValue<LoginPageUiState> &value = consumer_.watch(loginPageControllerProvider);
    // The form once shown stays through a later failure: it holds what the user typed.
    const bool keepsForm = content_ && value.hasValue();
    // The retry callback invalidates the page provider, so the state is loaded anew rather than
    // the old failure shown again.
    if (!keepsForm && app::showPendingValue(
                          value, value.hasValue(), shown_, Shown::error, Shown::loading,
                          [this] { consumer_.container().invalidate(loginPageControllerProvider); },
                          app::displayInStack(stack_, loading_, error_, shown_, Shown::loading)))
        return;
    shown_ = Shown::form;
    // Built once, so the account list and the text bindings come from the first value; later
    // values reach the form only through apply().
    if (!content_) {
        content_ = buildContent(*value.value());
        stack_->addWidget(content_);
    }
    // Needed right after building too: buildContent() fills the account list but leaves the choice
    // of its current entry to apply().
    apply(*value.value());
    stack_->setCurrentWidget(content_);
}

// Fills the member pointers that apply() and the accessors use. `state` gives starting values
// only, so callbacks that need a current flag must read the provider instead of capturing it.
QWidget *LoginPage::buildContent(const LoginPageUiState &state) {
    auto &container = consumer_.container();
    const std::shared_ptr<app::EmailSignInController> controller =
        container.read(app::authControllerProvider);
    const QPointer<LoginPage> page = this;

    QLabel *header = authHeader(QStringLiteral("邮箱登录"));

    email_ = new ui::TextField(QStringLiteral("邮箱"));
    QLineEdit *edit = email_->lineEdit();
    edit->setPlaceholderText(QStringLiteral("请输入邮箱"));
    edit->setClearButtonEnabled(true);
    edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // An address kept from outside (the account's, a remembered one): the field holds its start.
    ui::bindKeptText(edit, &controller->email());
    // "next": Return moves on to the password.
    connect(edit, &QLineEdit::returnPressed, this, [this] {
        // password_ is created further down, after this connection is made, hence the null check.
        if (password_)
            password_->field()->setFocus();
    });

    // With no or one remembered account there is nothing to switch to: select_ stays null, and
    // apply() skips it.
    if (state.savedAccounts.size() >= 2) {
        select_ = new ui::Select();
        select_->comboBox()->setPlaceholderText(switchAccountHint);
        for (const QString &account : state.savedAccounts)
            select_->addItem(account, account);
        // `activated` fires on a user's choice and not on setCurrentIndex(), so the index set by
        // apply() does not select the account again.
        connect(select_->comboBox(), &QComboBox::activated, this, [page](int index) {
            if (!page || !page->select_)
                return;
            const QString chosen = page->select_->comboBox()->itemData(index).toString();
            auto &owner = page->consumer_.container().notifier(loginPageControllerProvider);
            owner.selectAccount(chosen);
        });
    }

    password_ = new LoginPasswordView(
        &controller->password(), state.rememberPassword,
        [this](bool value) {
            consumer_.container().notifier(loginPageControllerProvider).setRememberPassword(value);
        },
        [this] { submit(); });

    agreement_ = new PermissionAgreementSection(state.agreementAccepted, [this](bool value) {
        consumer_.container().notifier(loginPageControllerProvider).setAgreementAccepted(value);
    });

    // Weak, so that the links do not prolong the controller's life; a press after it is gone does
    // nothing.
    std::weak_ptr<app::EmailSignInController> weakController = controller;
    auto *links =
        ui::row({ui::Stretch{},
                 textLink(QStringLiteral("短信登录"),
                          [this] {
                              // The default Actions leave this function empty, and calling an
                              // empty std::function would throw.
                              if (actions_.navigate)
                                  actions_.navigate(QStringLiteral("/phone-login"));
                          }),
                 textLink(QStringLiteral("注册"),
                          [weakController] {
                              if (auto alive = weakController.lock())
                                  alive->navigateTo(app::EmailSignInScreen::startRegistration);
                          }),
                 textLink(QStringLiteral("找回密码"),
                          [weakController] {
                              if (auto alive = weakController.lock())
                                  alive->navigateTo(app::EmailSignInScreen::requestPasswordReset);
                          }),
                 ui::Stretch{}})
            .spacing(12)
            .widget();

    auto *wechat = new ui::Button(QStringLiteral("微信一键登录"), ui::ButtonVariant::outline);
    wechat->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(wechat, &ui::Button::clicked, this, [this] {
        // Read at the press, because the consent may have changed since the form was built.
        // Without a value the press is ignored.
        const auto &value = consumer_.container().read(loginPageControllerProvider);
        if (value.hasValue())
            consumer_.watch(wechatLoginControllerProvider)
                ->signIn(value.value()->agreementAccepted, this);
    });
    QLabel *hint = dimmedHint(wechatHint);

    return centredColumn(
        ui::column({header, email_, select_, password_, agreement_, links, wechat, hint})
            .spacing(8)
            .widget());
}

// Brings the widgets in line with the state. It may run on every refresh, since setting the
// remember box from code emits no `clicked` and so does not call back into the page controller.
void LoginPage::apply(const LoginPageUiState &state) {
    if (select_) {
        // An address that is not remembered gives -1, which clears the choice. With accounts [a,
        // b], a selected b gives 1, while a typed c gives -1.
        const int index =
            state.selectedEmail ? int(state.savedAccounts.indexOf(*state.selectedEmail)) : -1;
        if (select_->comboBox()->currentIndex() != index)
            select_->comboBox()->setCurrentIndex(index);
    }
    password_->setRememberPassword(state.rememberPassword);
    agreement_->setValue(state.agreementAccepted);
}

// The task is not awaited; the page goes along as the place for toasts and error messages.
void LoginPage::submit() {
    consumer_.container().notifier(loginPageControllerProvider).submit(this);
}

}  // namespace auth
