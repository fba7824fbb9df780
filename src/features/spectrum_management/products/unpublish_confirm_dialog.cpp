#include "features/spectrum_management/products/unpublish_confirm_dialog.h"

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>

namespace spectrum_management {

QCoro::Task<> showUnpublishConfirmDialog(QWidget *context, std::int64_t spectrumProductId) {
    const app::DialogBuilder builder = [spectrumProductId](QWidget *window) -> ui::Overlay * {
        QLabel *body = ui::plainLabel(
            QStringLiteral("此题谱将取消发布，违规标记会导入编辑区。修改违规内容后可重新发布。"));
        body->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, QStringLiteral("修改并重新发布"), body);
        dialog->setObjectName(QStringLiteral("UnpublishConfirmDialog"));
        dialog->setProperty("spectrumProductId", qint64(spectrumProductId));
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
        return dialog;
    };
    auto shown = app::showAppDialog(context, builder);
    co_await std::move(shown);
}

}  // namespace spectrum_management
