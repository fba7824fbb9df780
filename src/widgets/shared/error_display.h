#pragma once

// The error handler's display on a widget: a themed toast when the widget sits in a toast area
// (the plain centred toast elsewhere), and the themed dialog.

#include "services/core/errors/error_handler.h"

#include <QPointer>
#include <QWidget>

namespace app {

class WidgetErrorDisplay : public ErrorDisplayContext {
public:
    explicit WidgetErrorDisplay(QWidget *widget)
        : widget_(widget) {}

    bool mounted() const override { return !widget_.isNull(); }
    void showToast(const QString &title) override;
    void showDialog(const QString &title, const QString &body, const QString &actionLabel) override;

private:
    QPointer<QWidget> widget_;
};

}  // namespace app
