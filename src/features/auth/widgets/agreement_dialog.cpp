#include "features/auth/widgets/agreement_dialog.h"

#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "services/session/agreement_storage.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace auth {
namespace {

// Tall enough to read a section at a time; the dialog shrinks it in a small window.
class AgreementScrollArea : public QScrollArea {
public:
    QSize sizeHint() const override { return {ui::Dialog::maxWidth, 420}; }
    QSize minimumSizeHint() const override { return {0, 120}; }
};

// Replaces the label's text once the text in force is known, if the dialog is still open.
QCoro::Task<> showTextInForce(QPointer<QLabel> label, app::AppConfig config,
                              std::shared_ptr<app::AgreementStorage> storage) {
    try {
        const QString text = co_await app::getEffectiveAgreementText(config, storage);
        if (label)
            label->setText(text);
    } catch (...) {
        // The text shown already stays.
    }
}

}  // namespace

const QString AgreementDialog::title = QStringLiteral("用户协议与隐私政策");
const QString AgreementDialog::closeLabel = QStringLiteral("我知道了");
const QString AgreementDialog::agreeLabel = QStringLiteral("同意并继续");

AgreementDialog::AgreementDialog(QWidget *window, const app::AppConfig &config,
                                 std::shared_ptr<app::AgreementStorage> storage)
    : ui::Dialog(window, title, new AgreementScrollArea())
    // Opened to be read, in a view that scrolls: all of it.
    , label_(ui::wholeTextLabel(config.agreementText.value_or(app::builtInAgreementText())))
    , scroll_(static_cast<QScrollArea *>(body())) {
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label_->font();
    font.setPixelSize(14);
    label_->setFont(font);
    auto *page = new QWidget();
    auto *layout = new QVBoxLayout(page);
    // Room for the scroll bar beside the text.
    layout->setContentsMargins(0, 0, ui::space::lg, 0);
    layout->addWidget(label_);
    layout->addStretch(1);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(page);
    // The card shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);

    close_ = addAction(closeLabel, ui::ButtonVariant::outline, false);
    agree_ = addAction(agreeLabel, ui::ButtonVariant::primary, true);
    connect(agree_, &QAbstractButton::clicked, this, &AgreementDialog::agreed);

    showTextInForce(label_, config, std::move(storage));
}

QString AgreementDialog::text() const {
    return label_->text();
}

}  // namespace auth
