#pragma once

// The video view of rich text. Playback runs in a VideoBackend (libmpv in the application, a
// fake in tests); only http and https addresses ever reach it. Rich text gives the player a view
// of its own making, which shares one backend among the views of one address.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class VideoBackend : public QObject {
    Q_OBJECT

public:
    virtual QWidget *view() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual bool paused() const = 0;

signals:
    // The address loaded opened (it plays from here), or could not be played.
    void opened();
    void failed(const QString &message);
};

using VideoBackendFactory = std::function<std::unique_ptr<VideoBackend>(QWidget *parent)>;

// The factory players use unless given one; the application installs libmpv's.
VideoBackendFactory defaultVideoBackendFactory();
void setDefaultVideoBackendFactory(VideoBackendFactory factory);

// Whether an address may be played: http or https with a host.
bool isPlayableVideoUrl(const QUrl &url);

// Makes the view that plays an address found playable, in place of a backend of the player's own.
using VideoViewFactory =
    std::function<QWidget *(const QUrl &url, double aspectRatio, QWidget *parent)>;

// What the rich-text editor needs to show a video embed.
struct VideoEmbedConfig {
    std::function<QWidget *(const QString &storedUrl, QWidget *parent)> build;
};

class AppVideoPlayer : public QWidget {
    Q_OBJECT

public:
    static constexpr double aspectRatio = 16.0 / 9.0;

    explicit AppVideoPlayer(const QString &src, QWidget *parent = nullptr,
                            VideoBackendFactory factory = {}, VideoViewFactory viewFactory = {});
    ~AppVideoPlayer() override;

    QString src() const { return src_; }
    // The backend while playing; none for the placeholder, a refused address or a view made by
    // the view factory.
    VideoBackend *backend() const { return backend_.get(); }
    // The view the view factory made for a playable address; none otherwise.
    QWidget *playerView() const { return view_; }
    // The text shown instead of a video (empty while a video shows).
    QString placeholderText() const { return placeholder_; }

    bool hasHeightForWidth() const override { return backend_ || view_; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static VideoEmbedConfig
    quillVideoEmbedConfig(std::function<std::optional<QString>(const QString &)> resolveCosUrl = {},
                          VideoViewFactory viewFactory = {});

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString src_;
    QString placeholder_;
    std::unique_ptr<VideoBackend> backend_;
    QWidget *view_ = nullptr;
};

}  // namespace app
