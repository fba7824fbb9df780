/*
 * Shows a dialog with the spectrum's name and one close action, and finishes when the task of
 * showAppDialog does.
 */
#include "app/later/spectrum_pages.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/general/general.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>

namespace app {

QCoro::Task<> showPublishSpectrumDialog(QWidget *context,
                                        std::shared_ptr<const protocol::Spectrum> spectrum,
                                        std::function<void()>) {
    // A null spectrum gives an empty name. The builder captures this copy, so building the dialog
    // does not touch the spectrum again.
    const QString name = spectrum ? spectrum->spectrumName : QString();
    const DialogBuilder builder = [name](QWidget *window) -> ui::Overlay * {
        auto *dialog =
            new ui::Dialog(window, QStringLiteral("PublishSpectrumDialog"), ui::plainLabel(name));
        dialog->setObjectName(QStringLiteral("PublishSpectrumDialog"));
        dialog->addAction(QStringLiteral("关闭"), ui::ButtonVariant::primary);
        return dialog;
    };
    // The builder is a local of this coroutine and so outlives the wait below.
    auto shown = showAppDialog(context, builder);
    co_await std::move(shown);
}

}  // namespace app
