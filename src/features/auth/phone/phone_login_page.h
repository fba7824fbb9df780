/*
 * A widget that holds a stacked layout along with progress and content widgets, and hands out its
 * code form and agreement section through getters.
 */
#pragma once

// The SMS sign-in page ("/phone-login").

#include "lib/state_widgets/consumer.h"

#include <QWidget>

class QStackedLayout;

namespace auth {

// Forward declarations are enough here, as the page holds only pointers to these types.
class PermissionAgreementSection;
class PhoneCodeForm;

class PhoneLoginPage : public QWidget {
    Q_OBJECT

public:
    static const QString hint;

    explicit PhoneLoginPage(QWidget *parent = nullptr);

    PhoneCodeForm *form() const { return form_; }
    PermissionAgreementSection *agreementSection() const { return agreement_; }
    bool showsProgress() const;

private:
    void refresh();

    state::Consumer consumer_;
    QStackedLayout *stack_;
    QWidget *progress_;
    QWidget *content_;
    PhoneCodeForm *form_;
    PermissionAgreementSection *agreement_;
};

}  // namespace auth
