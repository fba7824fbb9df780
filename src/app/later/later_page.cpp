/*
 * Builds placeholder widgets that fill themselves edge to edge: a page gets a scaffold whose
 * header and centred label both carry its name, a host wraps the widget it is given.
 */
#include "app/later/later_page.h"

#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app::later {

LaterPage::LaterPage(const QString &name, QWidget *parent)
    : QWidget(parent)
    , name_(name) {
    setObjectName(name);
    auto *scaffold = new ui::Scaffold();
    scaffold->setHeader(new ui::Header(name));
    auto *label = ui::plainLabel(name);
    label->setAlignment(Qt::AlignCenter);
    scaffold->setBody(label);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
}

LaterHost::LaterHost(const QString &name, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , child_(child) {
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the child to the layout reparents it to this host, which then deletes it with itself.
    layout->addWidget(child);
}

}  // namespace app::later
