/*
 * Shows the page for binding a phone number as a stack of two widgets, a progress indicator and a
 * form. The page watches the bind controller's state, and each change schedules a refresh that
 * picks the visible widget. The form's two actions go back to the same controller, which closes
 * the loop.
 */
#include "app/features/auth/phone/phone_bind_page.h"

#include "app/features/auth/phone/phone_bind_page_notifier.h"
#include "app/features/auth/phone/phone_code_form.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>

namespace auth {

namespace {

constexpr int contentWidth = 400;

QWidget *centredProgress() {
    return ui::column(
               {ui::Stretch{}, {new ui::CircularProgress(), 0, Qt::AlignHCenter}, ui::Stretch{}})
        .widget();
}

}  // namespace

// A change is handled on the next turn of the event loop, not inside the notification. The timer
// has the page as its context, so a refresh still pending when the page is destroyed does not run.
// The indicator is the sole stack entry until the first refresh.
PhoneBindPage::PhoneBindPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , stack_(new QStackedLayout(this))
    , loading_(centredProgress()) {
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
    // Watching both reads the state and subscribes to it, so the first refresh must run for later
    // changes to arrive.
    const PhoneBindUiState &state = consumer_.watch(phoneBindControllerProvider);
    // Built once, on the first refresh. This must come before the next use of form_, which
    // buildContent sets.
    if (!content_) {
        content_ = buildContent();
        stack_->addWidget(content_);
    }
    // A bind request id in the state means a code has been asked for, and the form follows that on
    // each refresh.
    form_->setCodeRequested(state.bindRequestId.has_value());
    // The content stays built under the indicator, so the typed texts survive a request.
    stack_->setCurrentWidget(state.isLoading ? loading_ : content_);
}

QWidget *PhoneBindPage::buildContent() {
    auto *header = ui::plainLabel(QStringLiteral("绑定手机号"));
    QFont headerFont = header->font();
    headerFont.setPixelSize(24);
    headerFont.setBold(true);
    header->setFont(headerFont);
    header->setAlignment(Qt::AlignCenter);

    PhoneCodeForm::Actions actions;
    // The page passes itself to the controller as the widget the request belongs to. The lambdas
    // capture the page, which is the ancestor of the form once the content is in the stack.
    actions.send = [this](QString phone) { return controller().startBind(this, std::move(phone)); };
    actions.verify = [this](QString code, QString phone) {
        controller().verifyCode(std::move(code), this, std::move(phone));
    };
    form_ = new PhoneCodeForm(std::move(actions));

    QWidget *column = ui::column({header, form_}).spacing(24).widget();
    column->setFixedWidth(contentWidth);
    // Stretches on all four sides keep the fixed-width column in the middle as the window grows.
    auto *page =
        ui::column({ui::Stretch{}, ui::row({ui::Stretch{}, column, ui::Stretch{}}), ui::Stretch{}})
            .margins(24)
            .widget();

    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page fill the viewport, without which the stretches would have no spare room to
    // share.
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(page);
    // The window's ground shows through (setWidget turns the fill on).
    page->setAutoFillBackground(false);
    return scroll;
}

}  // namespace auth
