#pragma once

// Videos of rich text: one player per address, shared by every view of that address and
// disposed as soon as no view watches it, and the view that shows it. Only addresses that
// AppVideoPlayer found playable (http and https) get here.

#include "lib/state/async.h"
#include "lib/state_widgets/consumer.h"
#include "widgets/platform/app_video_player.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>

namespace rich_content {

// The value of playerProvider: the opened player. It belongs to the provider, which disposes
// it; views borrow its surface.
struct PlayerBundle {
    app::VideoBackend *player = nullptr;
    friend bool operator==(const PlayerBundle &, const PlayerBundle &) = default;
};

// The backends players are made with: the application's default (libmpv) unless a container
// overrides it.
extern const state::Provider<app::VideoBackendFactory> videoBackendFactoryProvider;

// One player per URL text, made and opened when a view first watches it ("playerProvider(<url>)").
// Its value is loading until the player reports the address opened, an error when it cannot.
extern const state::Family<QString, state::FutureProvider<PlayerBundle>> playerProvider;

// The video at a URL. While its player opens: a 200-pixel-high box with a spinner. When it
// fails: the application's error view. When it plays: the picture at the view's aspect ratio,
// fit inside on black, under a play mark while paused; a press plays or pauses. Two views of one
// URL share the player and its one surface, which shows in the view that last asked for it
// (the first shown, or the one pressed); the other shows black until pressed.
class PlayerVideoView : public QWidget {
    Q_OBJECT

public:
    enum class Phase { opening, playing, failed };

    PlayerVideoView(const QString &url, double aspectRatio, QWidget *parent = nullptr);
    ~PlayerVideoView() override;

    // Views that PlayerVideoView can make for AppVideoPlayer.
    static app::VideoViewFactory factory();

    const QString &url() const { return url_; }
    Phase phase() const { return phase_; }
    app::VideoBackend *player() const { return player_; }
    bool showsSurface() const;
    // The error shown in the failed phase.
    QString errorText() const { return errorText_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void setPhase(Phase phase);
    void fail(const QString &text, const QString &stack);
    void claimSurface();
    void releaseSurface();
    void place();

    QString url_;
    double aspectRatio_;
    Phase phase_ = Phase::opening;
    QPointer<app::VideoBackend> player_;
    QPointer<QWidget> surface_;
    QWidget *spinner_ = nullptr;
    QWidget *overlay_ = nullptr;
    QWidget *error_ = nullptr;
    QString errorText_;
    std::exception_ptr shownError_;
    bool watching_ = false;
    state::Consumer consumer_;
};

}  // namespace rich_content
