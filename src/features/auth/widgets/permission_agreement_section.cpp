/*
 * Shows a consent flag that the page owns, with a link to the agreement. A click on the box or an
 * acceptance in the dialog only calls onChanged_; value_ and the tick change when the page answers
 * with setValue().
 */
#include "features/auth/widgets/permission_agreement_section.h"

#include "features/auth/widgets/agreement_dialog.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/toggles.h"
#include "services/core/core_providers.h"
#include "services/session/agreement_storage.h"
#include "widgets/shared/app_dialogs.h"

#include <QPointer>

namespace auth {

const QString PermissionAgreementSection::consentText = QStringLiteral("我已阅读并同意");
const QString PermissionAgreementSection::linkText = QStringLiteral("《用户协议与隐私政策》");

PermissionAgreementSection::PermissionAgreementSection(bool value,
                                                       std::function<void(bool)> onChanged,
                                                       QWidget *parent)
    : QWidget(parent)
    , value_(value)
    , onChanged_(std::move(onChanged))
    , checkBox_(new ui::CheckBox(consentText))
    , link_(new ui::Button(linkText, ui::ButtonVariant::ghost)) {
    checkBox_->setChecked(value_);
    link_->setButtonSize(ui::ButtonSize::small);
    // The link's own padding keeps it apart from the text.
    ui::row({checkBox_, link_, ui::Stretch{}}).spacing(0).layout(this);

    // The box asks; the page decides and sets the value.
    connect(checkBox_, &QAbstractButton::clicked, this, [this](bool requested) {
        // The click has already flipped the box, so it is put back first: with value_ false, a
        // click asks for true but the box stays clear until setValue(true). setChecked() does not
        // emit clicked, so this cannot loop.
        checkBox_->setChecked(value_);
        if (onChanged_)
            onChanged_(requested);
    });
    connect(link_, &QAbstractButton::clicked, this, [this] { openAgreementDialog(); });
}

void PermissionAgreementSection::setValue(bool value) {
    value_ = value;
    checkBox_->setChecked(value);
}

AgreementDialog *PermissionAgreementSection::openAgreementDialog() {
    app::AppConfig config;
    std::shared_ptr<app::AgreementStorage> storage;
    // Outside any provider scope (a preview, a test) the row still shows a text: the one cached
    // on this machine, else the built-in one.
    try {
        // A logic_error leaves the block at once: whatever was read before it is kept, and the
        // rest stays at its default.
        const auto container = state::Container::of(this);
        storage = container->read(app::agreementStorageProvider);
        config = container->read(app::appConfigProvider);
    } catch (const std::logic_error &) {
    }
    if (!storage)
        storage = std::make_shared<app::PreferencesAgreementStorage>();

    // The builder writes to this local by reference, so it must run before showAppDialog()
    // returns. The pointer turns null if the dialog is destroyed, hence the check below and a
    // possible null result.
    QPointer<AgreementDialog> opened;
    app::showAppDialog(this, [&opened, config, storage](QWidget *window) -> ui::Overlay * {
        opened = new AgreementDialog(window, config, storage);
        return opened;
    });
    if (opened)
        connect(opened, &AgreementDialog::agreed, this, [this] {
            if (onChanged_)
                onChanged_(true);
        });
    return opened;
}

}  // namespace auth
