#include "shared/payment/qr_code.h"

#include "lib/ui/theme.h"
#include "services/core/app_log.h"

#include <QPainter>
#include <qrencode.h>

#include <memory>

namespace payment {

std::optional<QrMatrix> encodeQr(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // Version 0: the smallest that holds the data; case-sensitive 8-bit data as given.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.width = code->width;
    matrix.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QrCodeView::QrCodeView(const QString &text, QWidget *parent)
    : QWidget(parent)
    , matrix_(encodeQr(text)) {
    setFixedSize(side, side);
    if (!matrix_) {
        // The text is the payment's own: it never reaches the log.
        app::logLine(QStringLiteral("[recharge] QR code could not be generated (%1 bytes)")
                         .arg(text.toUtf8().size()));
        setAccessibleName(QStringLiteral("二维码生成失败"));
    } else {
        setAccessibleName(QStringLiteral("支付二维码"));
    }
}

double QrCodeView::moduleSize() const {
    return matrix_ ? double(side) / double(matrix_->width + 2 * quietModules) : 0;
}

void QrCodeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (!matrix_) {
        const ui::Theme &theme = ui::themeOf(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(theme.border);
        painter.setBrush(theme.muted);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(theme.destructive);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("二维码生成失败"));
        return;
    }
    // Black on white whatever the theme: scanners read dark modules on a light ground.
    painter.fillRect(rect(), Qt::white);
    const double module = moduleSize();
    const double origin = quietModules * module;
    for (int y = 0; y < matrix_->width; ++y)
        for (int x = 0; x < matrix_->width; ++x)
            if (matrix_->isDark(x, y))
                painter.fillRect(QRectF(origin + x * module, origin + y * module, module, module),
                                 Qt::black);
}

}  // namespace payment
