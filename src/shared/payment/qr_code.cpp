/*
 * Encodes a text as a QR code with libqrencode and paints it in a square widget of fixed size.
 * encodeQr returns either a matrix of modules or the reason for refusing; the view calls it once,
 * on construction, and paints from the stored result. A failure is logged then and drawn as a
 * message in place of the code.
 */
#include "shared/payment/qr_code.h"

#include "lib/ui/theme.h"
#include "services/core/app_log.h"

#include <QPainter>
#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace payment {

namespace {

QrEncoding failed(QrFailure failure) {
    return {std::nullopt, failure};
}

}  // namespace

QrEncoding encodeQr(const QString &text) {
    if (text.isEmpty())
        return failed(QrFailure::empty);
    // A UTF-16 unit is at least one byte of UTF-8: a longer text is refused without converting.
    if (text.size() > maxQrTextBytes)
        return failed(QrFailure::tooLong);
    const QByteArray bytes = text.toUtf8();
    // Text beyond ASCII grows in conversion, so the first check is not enough: 1000 Chinese
    // characters of one unit each become 3000 bytes.
    if (bytes.size() > maxQrTextBytes)
        return failed(QrFailure::tooLong);
    // The encoder reads a C string and would stop at a NUL, producing a valid code for only part
    // of the text.
    if (bytes.contains('\0'))
        return failed(QrFailure::containsNul);
    // Version 0: the smallest that holds the data; case-sensitive 8-bit data as given.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
    // The library reports failure with a null pointer, which unique_ptr does not pass to
    // QRcode_free.
    if (!code)
        return failed(QrFailure::notEncoded);
    QrMatrix matrix;
    matrix.width = code->width;
    // The library keeps one byte per module, row by row, and its lowest bit says whether the
    // module is dark. Copying that bit out lets the library's object be freed on return.
    matrix.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return {std::move(matrix), QrFailure::none};
}

// Counts the UTF-8 bytes of a text without converting it and stops once the bound is passed. The
// last character may overshoot, so the result is capped at bound + 1, which means only "more": two
// characters of 3 bytes with a bound of 4 count to 6 and return 5.
qsizetype utf8SizeUpTo(QStringView text, qsizetype bound) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size() && bytes <= bound; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is two units but one character of 4 bytes, so its second half is
            // skipped.
            bytes += 4;
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            bytes += 1;  // the converter writes a lone surrogate as '?'
        } else {
            bytes += 3;
        }
    }
    return std::min(bytes, bound + 1);
}

QString describeQrFailure(QrFailure failure) {
    switch (failure) {
    case QrFailure::none:
        return QStringLiteral("encoded");
    case QrFailure::empty:
        return QStringLiteral("empty text");
    case QrFailure::tooLong:
        return QStringLiteral("longer than the %1 bytes a code holds").arg(maxQrTextBytes);
    case QrFailure::containsNul:
        return QStringLiteral("the text holds a NUL character");
    case QrFailure::notEncoded:
        return QStringLiteral("the encoder failed");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QrCodeView::QrCodeView(const QString &text, QWidget *parent)
    : QWidget(parent)
    , encoding_(encodeQr(text)) {
    setFixedSize(side, side);
    if (!encoding_.matrix) {
        // The text is the payment's own: it never reaches the log, only its size and the reason.
        // Past what a code holds the size is only bounded: counting megabytes would stall here.
        const qsizetype bytes = utf8SizeUpTo(text, maxQrTextBytes);
        const QString size = bytes > maxQrTextBytes
                                 ? QStringLiteral("more than %1 bytes").arg(maxQrTextBytes)
                                 : QStringLiteral("%1 bytes").arg(bytes);
        app::logLine(QStringLiteral("[recharge] QR code could not be generated (%1: %2)")
                         .arg(size, describeQrFailure(encoding_.failure)));
        setAccessibleName(QStringLiteral("二维码生成失败"));
    } else {
        setAccessibleName(QStringLiteral("支付二维码"));
    }
}

double QrCodeView::moduleSize() const {
    const std::optional<QrMatrix> &code = encoding_.matrix;
    // The quiet margin counts on both sides: if side were 290 and quietModules 4, a code 21 wide
    // would give 290 / 29 = 10. Without a code the result is 0.
    return code ? double(side) / double(code->width + 2 * quietModules) : 0;
}

void QrCodeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const std::optional<QrMatrix> &code = encoding_.matrix;
    if (!code) {
        const ui::Theme &theme = ui::themeOf(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(theme.border);
        painter.setBrush(theme.muted);
        // Moving in by half a pixel puts the middle of a one-pixel border on pixel centres, so it
        // is drawn sharp and not cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(theme.destructive);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("二维码生成失败"));
        return;
    }
    // Black on white whatever the theme: scanners read dark modules on a light ground.
    painter.fillRect(rect(), Qt::white);
    const double module = moduleSize();
    const double origin = quietModules * module;
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->isDark(x, y))
                painter.fillRect(QRectF(origin + x * module, origin + y * module, module, module),
                                 Qt::black);
}

}  // namespace payment
