/*
 * Plays a video inside a widget, with one player shared by the views of the same URL. openPlayer()
 * creates the player and waits until it reports opened or failed, and playerProvider holds the
 * result. Each view watches that provider from its first show on, and refresh() turns the state
 * into one of three phases: opening, playing or failed. The player has a single surface widget,
 * which sits in one view at a time, so views claim it, give it up and find it again by its parent.
 * A playing view without the surface stays black with a play mark, and a click brings the surface
 * over.
 */
#include "shared/rich_content/player_video_view.h"

#include "lib/async/completion.h"
#include "lib/ui/progress.h"
#include "services/core/errors/error_text.h"
#include "widgets/shared/app_controls.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace rich_content {

namespace {

// Failed views use this height too, since heightForWidth() follows the aspect ratio in the playing
// phase alone.
constexpr int openingHeight = 200;

class PlayerOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How an opening ended: none for opened, else why it failed.
struct Opening {
    async::Completion done;
    bool settled = false;
    std::optional<QString> failure;

    // Resumes the waiting build on a later turn: the player is mid-signal (or mid-deletion).
    static void settle(const std::shared_ptr<Opening> &opening, std::optional<QString> failure) {
        // The first outcome counts. A player that fails and is then deleted keeps its own message
        // instead of the one for a closed player.
        if (opening->settled)
            return;
        opening->settled = true;
        opening->failure = std::move(failure);
        // The queued call holds the shared pointer, so the Opening still exists when it runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [opening] { opening->done.complete(); },
            Qt::QueuedConnection);
    }
};

// The ref is used before the first co_await and not after it, so the coroutine doesn't rely on it
// once suspended.
QCoro::Task<PlayerBundle> openPlayer(state::Ref &ref, QString url) {
    const app::VideoBackendFactory factory = ref.read(videoBackendFactoryProvider);
    if (!factory)
        throw PlayerOpenError("无法播放视频");
    app::VideoBackend *player = factory(nullptr).release();
    // Registered before the wait, so disposal during opening deletes the player as well. That
    // emits destroyed, which settles the opening and lets the coroutine finish. The QPointer makes
    // the deletion harmless if the player has already gone.
    ref.onDispose([guarded = QPointer<app::VideoBackend>(player)] { delete guarded.data(); });

    const auto opening = std::make_shared<Opening>();
    // Context for the three connections below: they end with this coroutine. A failure after a
    // successful opening reaches the views through the connection made in refresh().
    QObject watcher;
    QObject::connect(player, &app::VideoBackend::opened, &watcher,
                     [opening] { Opening::settle(opening, std::nullopt); });
    QObject::connect(player, &app::VideoBackend::failed, &watcher,
                     [opening](const QString &message) { Opening::settle(opening, message); });
    QObject::connect(player, &QObject::destroyed, &watcher, [opening] {
        Opening::settle(opening, QStringLiteral("The player was closed"));
    });
    // Called after the connections are made, so a signal sent from within load() is not missed.
    player->load(QUrl(url));
    co_await opening->done.wait();
    if (opening->failure)
        throw PlayerOpenError(opening->failure->toStdString());
    co_return PlayerBundle{player};
}

// The play mark over a paused picture, or over a view whose surface shows elsewhere. Presses
// go through to the view.
class PlayOverlay : public QWidget {
public:
    explicit PlayOverlay(PlayerVideoView *view)
        : QWidget(view)
        , view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const app::VideoBackend *player = view_->player();
        // The mark is left out only while the picture plays in this very view. A view whose
        // surface is elsewhere shows it even when the player is running.
        if (!player || (view_->showsSurface() && !player->paused()))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // At most 28, and a third of the shorter side in small views: 300 by 60 gives a radius of
        // 20.
        const qreal radius = std::min<qreal>(28, std::min(width(), height()) / 3.0);
        const QPointF centre = QRectF(rect()).center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(centre, radius, radius);
        QPainterPath triangle;
        // The triangle reaches 0.35 of its side to the left of the centre and 0.55 to the right,
        // because a play mark centred by its bounds looks shifted to the left.
        const qreal side = radius * 0.9;
        triangle.moveTo(centre.x() - side * 0.35, centre.y() - side / 2);
        triangle.lineTo(centre.x() + side * 0.55, centre.y());
        triangle.lineTo(centre.x() - side * 0.35, centre.y() + side / 2);
        triangle.closeSubpath();
        painter.setBrush(Qt::white);
        painter.drawPath(triangle);
    }

private:
    PlayerVideoView *view_;
};

}  // namespace

const state::Provider<app::VideoBackendFactory>
    videoBackendFactoryProvider("videoBackendFactoryProvider",
                                [](state::Ref &) { return app::defaultVideoBackendFactory(); });

// Keyed by URL, so two views of one URL get the same player and compete for its one surface.
const state::Family<QString, state::FutureProvider<PlayerBundle>>
    playerProvider("playerProvider", [](std::string name, const QString &url) {
        return std::make_unique<state::FutureProvider<PlayerBundle>>(
            std::move(name), [url](state::Ref &ref) { return openPlayer(ref, url); },
            state::Lifetime::autoDispose);
    });

// A ratio of zero or less, or one that is not a number, is replaced by the default, which keeps
// the division in heightForWidth() valid.
PlayerVideoView::PlayerVideoView(const QString &url, double aspectRatio, QWidget *parent)
    : QWidget(parent)
    , url_(url)
    , aspectRatio_(aspectRatio > 0 ? aspectRatio : app::AppVideoPlayer::aspectRatio)
    , consumer_(this, [this] { refresh(); }) {
    spinner_ = new ui::CircularProgress(32, this);
    overlay_ = new PlayOverlay(this);
    overlay_->hide();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

PlayerVideoView::~PlayerVideoView() {
    // The surface belongs to the player, not to this view's children.
    releaseSurface();
}

app::VideoViewFactory PlayerVideoView::factory() {
    return [](const QUrl &url, double aspectRatio, QWidget *parent) -> QWidget * {
        return new PlayerVideoView(url.toString(), aspectRatio, parent);
    };
}

// surface_ alone proves nothing: another view can claim the widget without telling this one, and
// then just the parent differs.
bool PlayerVideoView::showsSurface() const {
    return surface_ && surface_->parentWidget() == this;
}

// With a ratio of 2, a playing view 480 wide is 240 high.
int PlayerVideoView::heightForWidth(int width) const {
    if (phase_ != Phase::playing)
        return openingHeight;
    return int(std::lround(width / aspectRatio_));
}

QSize PlayerVideoView::sizeHint() const {
    return {480, heightForWidth(480)};
}

void PlayerVideoView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The state container is found through the parents, which are set by now.
    if (!watching_) {
        watching_ = true;
        refresh();
    }
}

// Runs on the first show and again when the watched value changes, so it must cope with finding
// the same state twice.
void PlayerVideoView::refresh() {
    const state::AsyncValue<PlayerBundle> *value = nullptr;
    try {
        value = &consumer_.watch(playerProvider(url_));
    } catch (const std::exception &error) {
        fail(QString::fromUtf8(error.what()), {});
        return;
    }
    if (value->hasError()) {
        // An error already on display is left alone instead of having its widget rebuilt.
        if (value->error() != shownError_) {
            shownError_ = value->error();
            fail(app::errorText(value->error()), value->stack());
        }
        return;
    }
    if (!value->hasData() || !value->value()->player) {
        setPhase(Phase::opening);
        return;
    }
    app::VideoBackend *player = value->value()->player;
    // Connected once per player. Without this check each refresh would add another connection, and
    // one failure would be handled several times.
    if (player != player_) {
        player_ = player;
        connect(player, &app::VideoBackend::failed, this,
                [this](const QString &message) { fail(message, {}); });
    }
    // The phase comes first because claimSurface() refuses to act outside the playing phase. A
    // surface that already has a parent is not taken from another view here; that needs a click.
    setPhase(Phase::playing);
    if (player_->view() && !player_->view()->parentWidget())
        claimSurface();
}

// Visibility is set even if the phase is unchanged, but the layout is redone on a change alone.
// Callers that swap a child within the same phase must call place() themselves, as fail() does.
void PlayerVideoView::setPhase(Phase phase) {
    spinner_->setVisible(phase == Phase::opening);
    overlay_->setVisible(phase == Phase::playing);
    if (error_)
        error_->setVisible(phase == Phase::failed);
    if (phase == phase_)
        return;
    phase_ = phase;
    place();
    // The height follows the phase: whoever places this view lays it out again.
    updateGeometry();
    update();
}

void PlayerVideoView::fail(const QString &text, const QString &stack) {
    // Given up first, so the video doesn't cover the message and another view can take the
    // surface.
    releaseSurface();
    errorText_ = text;
    delete error_;
    error_ = new app::OnErrorWidget(text, stack, this);
    error_->show();
    setPhase(Phase::failed);
    place();
}

// Also called from a zero timer in paintEvent(), by which time the phase may have changed, so the
// conditions are checked again.
void PlayerVideoView::claimSurface() {
    if (!player_ || phase_ != Phase::playing || !player_->view())
        return;
    surface_ = player_->view();
    // Qt hides a widget when its parent changes and puts it above its new siblings, hence the
    // show() and the raise() of the overlay that follow.
    if (surface_->parentWidget() != this)
        surface_->setParent(this);
    surface_->show();
    overlay_->raise();
    place();
    overlay_->update();
}

// Does nothing if the surface has moved to another view, which would otherwise lose its picture. A
// surface without a parent is what refresh() and paintEvent() look for.
void PlayerVideoView::releaseSurface() {
    if (!showsSurface())
        return;
    surface_->hide();
    surface_->setParent(nullptr);
}

void PlayerVideoView::place() {
    const QRect whole = rect();
    const QSize spinner = spinner_->sizeHint();
    spinner_->setGeometry(
        QRect(whole.center() - QPoint(spinner.width() / 2, spinner.height() / 2), spinner));
    overlay_->setGeometry(whole);
    if (error_)
        error_->setGeometry(whole);
    if (showsSurface()) {
        // The picture fits inside, centred at the view's aspect ratio.
        QSize picture(whole.width(), int(std::lround(whole.width() / aspectRatio_)));
        // For a view of 800 by 300 and a ratio of 2, the full width would need a height of 400, so
        // the picture becomes 600 by 300 with 100 free on either side.
        if (picture.height() > whole.height())
            picture = QSize(int(std::lround(whole.height() * aspectRatio_)), whole.height());
        surface_->setGeometry(QRect(
            QPoint((whole.width() - picture.width()) / 2, (whole.height() - picture.height()) / 2),
            picture));
    }
}

void PlayerVideoView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void PlayerVideoView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || phase_ != Phase::playing || !player_)
        return QWidget::mousePressEvent(event);
    // The first click on a view without the surface just brings it here and leaves the pause state
    // alone; later clicks toggle it.
    if (!showsSurface())
        claimSurface();
    else
        player_->setPaused(!player_->paused());
    overlay_->update();
    event->accept();
}

void PlayerVideoView::paintEvent(QPaintEvent *) {
    if (phase_ != Phase::playing)
        return;
    // The black shows as bars around the fitted picture, or fills the view while the surface is
    // elsewhere. Claiming a free surface waits for the next turn of the event loop, so child
    // widgets don't change during painting; the timer is dropped if this view is deleted first.
    QPainter(this).fillRect(rect(), Qt::black);
    // A surface let go by a view that went away is taken up by another view of its player.
    if (player_ && player_->view() && !player_->view()->parentWidget())
        QTimer::singleShot(0, this, [this] { claimSurface(); });
}

}  // namespace rich_content
