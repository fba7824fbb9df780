#pragma once

// A QR code of a text: its modules (level L, the smallest version that holds the text) and the
// view that paints them black on white inside a quiet zone of four modules.

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace payment {

struct QrMatrix {
    int width = 0;           // modules per side
    std::vector<bool> dark;  // row by row
    bool isDark(int x, int y) const { return dark[std::size_t(y * width + x)]; }
};

// None when the text cannot be encoded: empty, or beyond the largest version at level L.
std::optional<QrMatrix> encodeQr(const QString &text);

class QrCodeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 200;
    static constexpr int quietModules = 4;

    explicit QrCodeView(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {side, side}; }
    bool encoded() const { return matrix_.has_value(); }
    const std::optional<QrMatrix> &matrix() const { return matrix_; }
    // The side of one module in pixels.
    double moduleSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QrMatrix> matrix_;
};

}  // namespace payment
