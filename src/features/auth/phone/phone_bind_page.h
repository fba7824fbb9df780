#pragma once

// The page that binds a phone to the signed-in account ("/bind-phone"). The router keeps an
// account without a bound phone here, so it has no way back, no consent row and no sign-out.

#include "lib/state_widgets/consumer.h"

#include <QWidget>

class QStackedLayout;

namespace auth {

class PhoneBindController;
class PhoneCodeForm;

class PhoneBindPage : public QWidget {
    Q_OBJECT

public:
    explicit PhoneBindPage(QWidget *parent = nullptr);
    ~PhoneBindPage() override;

    // None until the page has found its provider scope.
    PhoneCodeForm *form() const { return form_; }
    // Whether the busy indicator stands in for the content.
    bool showsProgress() const;

private:
    void refresh();
    QWidget *buildContent();
    PhoneBindController &controller();

    state::Consumer consumer_;
    QStackedLayout *stack_;
    QWidget *loading_;
    QWidget *content_ = nullptr;
    PhoneCodeForm *form_ = nullptr;
};

}  // namespace auth
