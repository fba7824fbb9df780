#pragma once

// The home's social tab: the notifications and the contacts in two tabs, and a floating button
// that opens the add-contact sheet.

#include <QCoro/QCoroTask>
#include <QWidget>

namespace ui {
class IconButton;
class Tabs;
}  // namespace ui

namespace social {

class ContactsView;
class NotificationListView;

class Socializes : public QWidget {
    Q_OBJECT

public:
    explicit Socializes(QWidget *parent = nullptr);

    ui::Tabs *tabs() const { return tabs_; }
    ui::IconButton *addButton() const { return add_; }
    NotificationListView *notificationList() const { return notifications_; }
    ContactsView *contactsView() const { return contacts_; }

    // Completes when the sheet closes.
    QCoro::Task<> openAddContactSheet();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeAddButton();

    ui::Tabs *tabs_;
    NotificationListView *notifications_;
    ContactsView *contacts_;
    ui::IconButton *add_;
};

}  // namespace social
