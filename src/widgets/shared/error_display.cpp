/*
 * Shows errors on a widget held by a QPointer, so a toast or dialog asked for after the widget's
 * destruction does nothing.
 */
#include "widgets/shared/error_display.h"

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>

namespace app {

void WidgetErrorDisplay::showToast(const QString &title) {
    if (!widget_)
        return;
    // A false result means that no themed toast was shown, and the plain one takes its place.
    if (!showThemedToast(widget_, title))
        showPlainToast(widget_, title);
}

void WidgetErrorDisplay::showDialog(const QString &title, const QString &body,
                                    const QString &actionLabel) {
    if (!widget_)
        return;
    auto *dialog = new ui::Dialog(widget_, title, ui::messageLabel(body));
    dialog->addAction(actionLabel, ui::ButtonVariant::primary, true);
    dialog->open();
}

}  // namespace app
