#pragma once

// A QR code of a text: its modules (level L, the smallest version that holds the text) and the
// view that paints them black on white inside a quiet zone of four modules.

#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>
#include <vector>

namespace payment {

// Bytes of 8-bit data that the largest code (version 40) holds at level L: no longer text fits.
inline constexpr qsizetype maxQrTextBytes = 2953;

// Why a text has no code.
enum class QrFailure {
    none,
    empty,
    tooLong,      // more UTF-8 bytes than maxQrTextBytes
    containsNul,  // the encoder would end the text there and encode the rest of it silently lost
    notEncoded,   // the encoder failed
};

struct QrMatrix {
    int width = 0;           // modules per side
    std::vector<bool> dark;  // row by row
    bool isDark(int x, int y) const { return dark[std::size_t(y * width + x)]; }
};

struct QrEncoding {
    std::optional<QrMatrix> matrix;
    QrFailure failure = QrFailure::none;  // set when there is no matrix
};

// The text's code, or why it has none. A text that cannot fit or holds a NUL is refused before
// the encoder sees it: the encoder takes time in proportion to any length before it fails.
QrEncoding encodeQr(const QString &text);
QString describeQrFailure(QrFailure failure);

// The size of `text` in UTF-8 as QString::toUtf8 writes it (a lone surrogate as one '?'),
// counted without converting. The count stops past `bound`: a larger text gives bound + 1.
qsizetype utf8SizeUpTo(QStringView text, qsizetype bound);

class QrCodeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 200;
    static constexpr int quietModules = 4;

    explicit QrCodeView(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {side, side}; }
    bool encoded() const { return encoding_.matrix.has_value(); }
    const std::optional<QrMatrix> &matrix() const { return encoding_.matrix; }
    QrFailure failure() const { return encoding_.failure; }
    // The side of one module in pixels.
    double moduleSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QrEncoding encoding_;
};

}  // namespace payment
