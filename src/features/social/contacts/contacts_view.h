#pragma once

// The social tab's contacts: the links to invite codes, access requests and new friends, then
// the learner and author contacts in two collapsible sections.

#include "lib/state_widgets/consumer.h"

#include <QList>
#include <QWidget>

#include <memory>

class QStackedLayout;

namespace protocol {
struct Contact;
}

namespace ui {
class CollapsibleSection;
}

namespace social {

class ContactsView : public QWidget {
    Q_OBJECT

public:
    // Room kept under the last tile so that the floating add button covers none.
    static constexpr int floatingButtonRoom = 88;

    explicit ContactsView(QWidget *parent = nullptr);

    // What shows: "loading", "error" or "list".
    QString shown() const { return shown_; }
    ui::CollapsibleSection *learnersSection() const { return learners_; }
    ui::CollapsibleSection *authorsSection() const { return authors_; }

private:
    using ContactPtr = std::shared_ptr<protocol::Contact>;

    void refresh();
    void display(const QString &kind, QWidget *view);
    QWidget *buildList(bool author, int pending);
    QWidget *contactTile(const ContactPtr &contact, bool seatButton);

    state::Consumer consumer_;
    QStackedLayout *stack_;
    QWidget *view_ = nullptr;
    QString shown_;
    ui::CollapsibleSection *learners_ = nullptr;
    ui::CollapsibleSection *authors_ = nullptr;
    // What the list shows, so that an unrelated change keeps it (and its open sections).
    QList<ContactPtr> shownContacts_;
    bool shownAuthor_ = false;
    int shownPending_ = -1;
    bool learnersExpanded_ = false;
    bool authorsExpanded_ = false;
};

}  // namespace social
