/*
 * Shows either the phone form or a busy indicator, following the state of the bind controller. The
 * first refresh runs from a zero timer, watches the provider and builds the content; later
 * refreshes reuse that content and switch the stack. The form's actions go to the controller with
 * this page as their context.
 */
#include "features/auth/phone/phone_bind_page.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/phone/phone_bind_page_notifier.h"
#include "features/auth/phone/phone_code_form.h"
#include "lib/ui/layout_builder.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTimer>

namespace auth {

// The consumer's callback only queues a refresh, so the page is not updated inside the call that
// reported the change. With the page as the timer's context, a queued refresh is dropped when the
// page is destroyed.
PhoneBindPage::PhoneBindPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , stack_(new QStackedLayout(this))
    , loading_(centredProgress()) {
    setObjectName(QStringLiteral("PhoneBindPage"));
    stack_->addWidget(loading_);
    // The provider scope is known once the page has its place.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

PhoneBindPage::~PhoneBindPage() = default;

bool PhoneBindPage::showsProgress() const {
    return stack_->currentWidget() == loading_;
}

PhoneBindController &PhoneBindPage::controller() {
    return consumer_.container().notifier(phoneBindControllerProvider);
}

void PhoneBindPage::refresh() {
    const PhoneBindUiState &state = consumer_.watch(phoneBindControllerProvider);
    if (!content_) {
        content_ = buildContent();
        stack_->addWidget(content_);
    }
    // buildContent sets form_, so this has to follow the block above.
    form_->setCodeRequested(state.bindRequestId.has_value());
    // The content stays built under the indicator, so the typed texts survive a request.
    stack_->setCurrentWidget(state.isLoading ? loading_ : content_);
}

QWidget *PhoneBindPage::buildContent() {
    PhoneCodeForm::Actions actions;
    actions.send = [this](QString phone) { return controller().startBind(this, std::move(phone)); };
    actions.verify = [this](QString code, QString phone) {
        controller().verifyCode(std::move(code), this, std::move(phone));
    };
    form_ = new PhoneCodeForm(std::move(actions));

    return centredColumn(
        ui::column({authHeader(QStringLiteral("绑定手机号")), form_}).spacing(24).widget(), true);
}

}  // namespace auth
