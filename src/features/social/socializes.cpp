#include "features/social/socializes.h"

#include "features/social/contacts/add_contact_sheet.h"
#include "features/social/contacts/contacts_view.h"
#include "features/social/notifications/notification_list_view.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/tabs.h"
#include "widgets/shared/app_dialogs.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace social {

namespace {
constexpr int addButtonMargin = 24;
}

Socializes::Socializes(QWidget *parent)
    : QWidget(parent)
    , tabs_(new ui::Tabs())
    , notifications_(new NotificationListView())
    , contacts_(new ContactsView())
    , add_(new ui::IconButton(ui::IconKind::plus, ui::ButtonVariant::primary)) {
    setObjectName(QStringLiteral("Socializes"));
    auto *scaffold = new ui::Scaffold();
    // No title: the home puts the account menu at its start.
    scaffold->setHeader(new ui::Header());
    // The list ends with room for the floating button (its height and its margin above and
    // below it), so that the button covers no row once the list is scrolled to its end.
    notifications_->setEndRoom(add_->sizeHint().height() + 2 * addButtonMargin);
    tabs_->addTab(QStringLiteral("消息"), notifications_);
    tabs_->addTab(QStringLiteral("联系人"), contacts_);
    tabs_->setCurrentIndex(0);
    scaffold->setBody(tabs_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    add_->setParent(this);
    add_->setObjectName(QStringLiteral("addContact"));
    add_->setAccessibleName(QStringLiteral("新增好友"));
    new ui::Tooltip(add_, QStringLiteral("新增好友"));
    connect(add_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(openAddContactSheet(), this, [] {}); });
    add_->raise();
}

QCoro::Task<> Socializes::openAddContactSheet() {
    // The sheet's state lives while the sheet shows; the keyboard does not resize it.
    co_await app::showAppSheet([] { return new AddContactSheet(); }, this, ui::SheetSide::bottom,
                               false);
}

void Socializes::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

void Socializes::placeAddButton() {
    add_->resize(add_->sizeHint());
    add_->move(width() - add_->width() - addButtonMargin,
               height() - add_->height() - addButtonMargin);
    add_->raise();
}

}  // namespace social
