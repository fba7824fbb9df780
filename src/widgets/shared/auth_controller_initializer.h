#pragma once

// Put around every routed page: makes sure the e-mail sign-in controller exists before any
// sign-in page, and shows each of its errors once, as a dialog when the user tried too often
// and as a toast otherwise.

#include "lib/state_widgets/consumer.h"
#include "widgets/shared/error_display.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QEvent;

namespace app {

struct AuthControllerErrorEvent;

class AuthControllerInitializer : public QWidget {
    Q_OBJECT

public:
    static const QString tag;

    // Takes `child` into its layout and adds nothing visible of its own. The provider scope is
    // the one of `parent`, or of the parent it is given later.
    explicit AuthControllerInitializer(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }

protected:
    bool event(QEvent *event) override;

private:
    void attach();
    void show(const AuthControllerErrorEvent &event);

    QPointer<QWidget> child_;
    state::Consumer consumer_;
    WidgetErrorDisplay display_;
    bool attached_ = false;
};

}  // namespace app
