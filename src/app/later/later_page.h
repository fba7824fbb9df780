#pragma once

// A page or host that a later part of the application fills in. Until then it says which one
// it is, so that a route that reaches it can be recognised on screen and in tests.

#include <QString>
#include <QWidget>

namespace app::later {

class LaterPage : public QWidget {
    Q_OBJECT

public:
    explicit LaterPage(const QString &name, QWidget *parent = nullptr);
    const QString &name() const { return name_; }

private:
    QString name_;
};

// A host that shows its child and adds nothing yet.
class LaterHost : public QWidget {
    Q_OBJECT

public:
    LaterHost(const QString &name, QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return child_; }

private:
    QWidget *child_;
};

}  // namespace app::later
