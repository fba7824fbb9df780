#include "shared/seats/seat_grant_dialog.h"

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "widgets/shared/app_dialogs.h"

namespace seats {

namespace {

// A product's displayed name is its spectrum's; the product's own name stands in without one.
QString productName(const protocol::SpectrumProduct *product) {
    if (!product)
        return {};
    if (product->spectrum && !product->spectrum->spectrumName.trimmed().isEmpty())
        return product->spectrum->spectrumName;
    return product->name;
}

}  // namespace

QCoro::Task<> showSeatGrantDialog(QWidget *context,
                                  std::shared_ptr<const protocol::SpectrumProduct> product) {
    const QString name = productName(product.get());
    const app::DialogBuilder builder = [name](QWidget *window) -> ui::Overlay * {
        auto *dialog = new ui::Dialog(window, QStringLiteral("授予学习席位"), ui::plainLabel(name));
        dialog->setObjectName(QStringLiteral("SeatGrantDialog"));
        dialog->addAction(QStringLiteral("关闭"), ui::ButtonVariant::outline);
        return dialog;
    };
    auto shown = app::showAppDialog(context, builder);
    co_await std::move(shown);
}

}  // namespace seats
