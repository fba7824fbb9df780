/*
 * Shows a video address as exactly one kind of content chosen in the constructor: a view from the
 * view factory, the view of a backend it owns, or a painted placeholder. An empty or refused
 * address ends in the placeholder before either factory is called, and a view factory takes
 * precedence over a backend. Sizing, painting and clicks then follow from which of view_, backend_
 * and placeholder_ is set. A backend that fails later sets the placeholder text as well.
 */
#include "widgets/platform/app_video_player.h"

#include "lib/ui/icons.h"
#include "lib/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace app {
namespace {

// A function-local static is built at first use, so the factory can be installed or read during
// start-up whatever the order of static initialisation.
VideoBackendFactory &installedFactory() {
    static VideoBackendFactory factory;
    return factory;
}

}  // namespace

VideoBackendFactory defaultVideoBackendFactory() {
    return installedFactory();
}

void setDefaultVideoBackendFactory(VideoBackendFactory factory) {
    installedFactory() = std::move(factory);
}

bool isPlayableVideoUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

AppVideoPlayer::AppVideoPlayer(const QString &src, QWidget *parent, VideoBackendFactory factory,
                               VideoViewFactory viewFactory)
    : QWidget(parent)
    , src_(src) {
    if (src.isEmpty()) {
        placeholder_ = QStringLiteral("视频地址为空");
        setFixedSize(300, 200);
        return;
    }
    // Strict parsing makes a malformed address invalid, where the tolerant mode would try to
    // repair it.
    const QUrl url(src, QUrl::StrictMode);
    if (!isPlayableVideoUrl(url)) {
        placeholder_ = QStringLiteral("不支持的视频地址");
        setFixedSize(300, 200);
        return;
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    if (viewFactory) {
        view_ = viewFactory(url, aspectRatio, this);
        view_->setParent(this);
        // Changing a widget's parent hides it, so show comes after setParent.
        view_->show();
        setSizePolicy(policy);
        return;
    }
    if (!factory)
        factory = defaultVideoBackendFactory();
    if (!factory) {
        placeholder_ = QStringLiteral("无法播放视频");
        setFixedSize(300, 200);
        return;
    }
    backend_ = factory(this);
    backend_->view()->setParent(this);
    backend_->view()->show();
    connect(backend_.get(), &VideoBackend::failed, this, [this](const QString &) {
        placeholder_ = QStringLiteral("无法播放视频");
        update();
    });
    setSizePolicy(policy);
    // Loading comes last so that a failure reported during the call already finds its handler
    // connected.
    backend_->load(url);
}

// Members are destroyed before the QWidget base deletes its children, so the backend goes while
// the player still stands as its view's parent.
AppVideoPlayer::~AppVideoPlayer() = default;

// A view that knows its own height decides; otherwise 16:9, rounded to the nearest pixel: 500 wide
// gives 281.25, so 281.
int AppVideoPlayer::heightForWidth(int width) const {
    if (view_ && view_->hasHeightForWidth())
        return view_->heightForWidth(width);
    return int(width / aspectRatio + 0.5);
}

// The placeholder keeps its fixed 300 by 200; a video suggests 480 wide, which is 270 high at
// 16:9.
QSize AppVideoPlayer::sizeHint() const {
    if (!backend_ && !view_)
        return {300, 200};
    return {480, heightForWidth(480)};
}

bool AppVideoPlayer::event(QEvent *event) {
    // The view's height changes with its state (opening, playing): pass that on to whoever
    // places the player.
    if (event->type() == QEvent::LayoutRequest && view_)
        updateGeometry();
    return QWidget::event(event);
}

void AppVideoPlayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (view_)
        view_->setGeometry(rect());
    if (backend_) {
        // The picture keeps 16:9, centred in whatever space the layout gives.
        int w = width(), h = heightForWidth(w);
        // Too wide a space is limited by its height: in 800 by 300 the full width would need 450,
        // so the picture becomes 533 by 300 and starts at x 133.
        if (h > height()) {
            h = height();
            w = int(h * aspectRatio + 0.5);
        }
        backend_->view()->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
}

// A click toggles playback of a backend alone; a view from the view factory has to handle its own.
void AppVideoPlayer::mousePressEvent(QMouseEvent *event) {
    if (backend_ && event->button() == Qt::LeftButton)
        backend_->setPaused(!backend_->paused());
    QWidget::mousePressEvent(event);
}

void AppVideoPlayer::paintEvent(QPaintEvent *) {
    if (placeholder_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Theme &theme = ui::themeOf(this);
    painter.fillRect(rect(), theme.dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 13));
    const QColor grey(128, 128, 128);
    // Icon and text are placed around the middle: at a height of 200 the icon spans 64 to 104 and
    // the text 112 to 136.
    ui::paintIcon(painter, ui::IconKind::videoOff,
                  QRectF(width() / 2.0 - 20, height() / 2.0 - 36, 40, 40), grey);
    painter.setPen(grey);
    QFont f = font();
    f.setPixelSize(14);
    painter.setFont(f);
    painter.drawText(QRect(0, height() / 2 + 12, width(), 24), Qt::AlignCenter, placeholder_);
}

// The address is resolved anew at each build, and the stored one is used when the resolver has no
// answer. With no backend factory passed, a player without a view factory falls back to the
// installed default.
VideoEmbedConfig AppVideoPlayer::quillVideoEmbedConfig(
    std::function<std::optional<QString>(const QString &)> resolveCosUrl,
    VideoViewFactory viewFactory) {
    return {[resolveCosUrl, viewFactory](const QString &storedUrl, QWidget *parent) -> QWidget * {
        QString src = storedUrl;
        if (resolveCosUrl)
            if (const auto resolved = resolveCosUrl(storedUrl))
                src = *resolved;
        return new AppVideoPlayer(src, parent, {}, viewFactory);
    }};
}

}  // namespace app
