#pragma once

// The user agreement and privacy policy in a dialog: the text in force, scrollable, with
// "我知道了" to close it and "同意并继续" to accept and close.

#include "lib/ui/overlays.h"
#include "services/config/app_config.h"

#include <QString>

#include <memory>

class QLabel;
class QScrollArea;

namespace app {
class AgreementStorage;
}

namespace ui {
class Button;
}

namespace auth {

class AgreementDialog : public ui::Dialog {
    Q_OBJECT

public:
    static const QString title;
    static const QString closeLabel;
    static const QString agreeLabel;

    // Shows the configured text (else the built-in one) at once, and the text in force once
    // the storage has given it.
    AgreementDialog(QWidget *window, const app::AppConfig &config,
                    std::shared_ptr<app::AgreementStorage> storage);

    QString text() const;
    QScrollArea *scrollArea() const { return scroll_; }
    ui::Button *closeButton() const { return close_; }
    ui::Button *agreeButton() const { return agree_; }

signals:
    // "同意并继续" was pressed; the dialog closes right after.
    void agreed();

private:
    QLabel *label_;
    QScrollArea *scroll_;
    ui::Button *close_;
    ui::Button *agree_;
};

}  // namespace auth
