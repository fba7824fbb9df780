#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/general/general.h"
#include "widgets/shared/app_dialogs.h"

namespace spectrum_management {

// Until the dialog's body is built it names the spectrum and publishes nothing.
QCoro::Task<> showPublishSpectrumDialog(QWidget *context,
                                        std::shared_ptr<const protocol::Spectrum> spectrum,
                                        std::function<void()>) {
    const QString name = spectrum ? spectrum->spectrumName : QString();
    const app::DialogBuilder builder = [name](QWidget *window) -> ui::Overlay * {
        auto *dialog = new ui::Dialog(window, QStringLiteral("发布题谱"), ui::plainLabel(name));
        dialog->setObjectName(QStringLiteral("PublishSpectrumDialog"));
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
        return dialog;
    };
    auto shown = app::showAppDialog(context, builder);
    co_await std::move(shown);
}

}  // namespace spectrum_management
