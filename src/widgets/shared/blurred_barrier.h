#pragma once

// The page under a modal overlay, blurred more and more as the overlay comes in: a picture of
// the window taken before the overlay covered it, laid over the page as the overlay's lowest
// child. It lets every press through to the overlay, which decides about dismissal.

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace ui {
class Overlay;
}

namespace app {

// Qt's blur radius that spreads an edge as a Gaussian of `sigma` does: Qt's blur is not a
// Gaussian, and measured it spreads an edge by about half its radius.
constexpr double blurRadiusForSigma(double sigma) {
    return 2 * sigma;
}

struct BlurredBarrierOptions {
    // Qt's blur radius at the end of the entrance (QGraphicsBlurEffect's radius).
    double finalBlurRadius = 5;
    // The theme's barrier colour over the blurred page; without it the picture hides the
    // overlay's own shade once the blur has begun.
    bool tinted = false;
};

class BlurredBarrier : public QWidget {
    Q_OBJECT

public:
    // The length of a dialog's entrance as the barrier shows it: ui::Dialog appears at once,
    // and the blur is what comes in.
    static constexpr int dialogEntranceMs = 150;

    // overlay: the overlay it lies in; page: the window as it was before the overlay opened;
    // durationMs: the overlay's entrance, over which the blur grows to its final radius.
    BlurredBarrier(QWidget *overlay, QPixmap page, int durationMs,
                   BlurredBarrierOptions options = {});

    // 0 to 1 along the entrance.
    double progress() const { return progress_; }
    // Qt's blur radius now.
    double blurRadius() const { return options_.finalBlurRadius * progress_; }
    const BlurredBarrierOptions &options() const { return options_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QPixmap &blurred(double radius) const;

    QPixmap page_;
    BlurredBarrierOptions options_;
    QVariantAnimation *animation_;
    double progress_ = 0;
    // The last picture made, and for which radius: the page repaints under the overlay's
    // content (a blinking caret) far more often than the radius changes.
    mutable QPixmap cache_;
    mutable double cachedRadius_ = -1;
};

// Lays a BlurredBarrier over the whole of the overlay, under its content, and shows it.
BlurredBarrier *installBlurredBarrier(ui::Overlay *overlay, QPixmap page, int durationMs,
                                      BlurredBarrierOptions options = {});

// Behind a dialog: the page tinted with the theme's barrier colour and blurred by a Gaussian
// whose sigma grows to 5 over BlurredBarrier::dialogEntranceMs. Call it before the dialog opens
// (in a showAppDialog builder, once the dialog is made): the page is grabbed now.
BlurredBarrier *blurPageUnderDialog(ui::Overlay *dialog);

}  // namespace app
