#pragma once

// Plays videos with libmpv, drawing through its render API into an OpenGL widget. The player
// reads no configuration files, runs no scripts and never hands an address to youtube-dl; only
// http and https addresses are loaded.

#include "widgets/platform/app_video_player.h"

#include <memory>

namespace app {

class MpvVideoView;

class MpvVideoBackend : public VideoBackend {
    Q_OBJECT

public:
    explicit MpvVideoBackend(QWidget *parent);
    ~MpvVideoBackend() override;

    QWidget *view() override;
    void load(const QUrl &url) override;
    void setPaused(bool paused) override;
    bool paused() const override;

    // A player property as text (empty when the player could not start).
    QString property(const char *name) const;

    static VideoBackendFactory factory();

private:
    MpvVideoView *view_;
};

}  // namespace app
