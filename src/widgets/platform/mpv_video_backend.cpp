#include "widgets/platform/mpv_video_backend.h"

#include <QByteArray>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>

#include <clocale>
#include <cstdio>
#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace app {

class MpvVideoView : public QOpenGLWidget {
public:
    MpvVideoView(MpvVideoBackend *backend, QWidget *parent)
        : QOpenGLWidget(parent)
        , backend_(backend) {
        // libmpv parses numbers with the C library and wants the "C" numeric locale.
        std::setlocale(LC_NUMERIC, "C");
        mpv_ = mpv_create();
        if (!mpv_) {
            std::fputs("⚠️ Video: mpv_create failed\n", stderr);
            return;
        }
        for (const auto &[name, value] :
             {std::pair{"config", "no"}, std::pair{"load-scripts", "no"}, std::pair{"ytdl", "no"},
              std::pair{"osc", "no"}, std::pair{"input-default-bindings", "no"},
              std::pair{"input-vo-keyboard", "no"}, std::pair{"terminal", "no"},
              std::pair{"vo", "libmpv"}, std::pair{"keep-open", "yes"}, std::pair{"pause", "yes"}})
            mpv_set_option_string(mpv_, name, value);
        if (mpv_initialize(mpv_) < 0) {
            std::fputs("⚠️ Video: mpv_initialize failed\n", stderr);
            mpv_terminate_destroy(mpv_);
            mpv_ = nullptr;
            return;
        }
        mpv_set_wakeup_callback(
            mpv_,
            [](void *context) {
                auto *self = static_cast<MpvVideoView *>(context);
                QMetaObject::invokeMethod(
                    self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
            },
            this);
    }

    ~MpvVideoView() override {
        makeCurrent();
        if (render_)
            mpv_render_context_free(render_);
        doneCurrent();
        if (mpv_)
            mpv_terminate_destroy(mpv_);
    }

    void load(const QUrl &url) {
        if (!mpv_ || !isPlayableVideoUrl(url))
            return;
        const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
        const char *command[] = {"loadfile", address.constData(), nullptr};
        // Queues the address and returns; opening it runs on the player's own threads.
        mpv_command(mpv_, command);
    }

    void setPaused(bool paused) {
        if (!mpv_)
            return;
        int flag = paused ? 1 : 0;
        mpv_set_property_async(mpv_, 0, "pause", MPV_FORMAT_FLAG, &flag);
        paused_ = paused;
    }
    bool paused() const { return paused_; }

    QString property(const char *name) const {
        if (!mpv_)
            return {};
        char *value = mpv_get_property_string(mpv_, name);
        const QString text = value ? QString::fromUtf8(value) : QString();
        mpv_free(value);
        return text;
    }

protected:
    void initializeGL() override {
        if (!mpv_)
            return;
        mpv_opengl_init_params glParams{
            [](void *, const char *name) -> void * {
                QOpenGLContext *context = QOpenGLContext::currentContext();
                return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
            },
            nullptr};
        int advanced = 1;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glParams},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&render_, mpv_, params) < 0) {
            std::fputs("⚠️ Video: mpv_render_context_create failed\n", stderr);
            render_ = nullptr;
            return;
        }
        mpv_render_context_set_update_callback(
            render_,
            [](void *context) {
                auto *self = static_cast<MpvVideoView *>(context);
                QMetaObject::invokeMethod(self, qOverload<>(&QWidget::update),
                                          Qt::QueuedConnection);
            },
            this);
    }

    void paintGL() override {
        if (!render_)
            return;
        const qreal ratio = devicePixelRatioF();
        mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio),
                           int(height() * ratio), 0};
        int flipY = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(render_, params);
    }

private:
    void drainEvents() {
        while (mpv_) {
            mpv_event *event = mpv_wait_event(mpv_, 0);
            if (event->event_id == MPV_EVENT_NONE)
                break;
            if (event->event_id == MPV_EVENT_FILE_LOADED)
                emit backend_->opened();
            if (event->event_id == MPV_EVENT_END_FILE) {
                const auto *end = static_cast<mpv_event_end_file *>(event->data);
                if (end && end->reason == MPV_END_FILE_REASON_ERROR)
                    emit backend_->failed(QString::fromUtf8(mpv_error_string(end->error)));
            }
        }
    }

    MpvVideoBackend *backend_;
    mpv_handle *mpv_ = nullptr;
    mpv_render_context *render_ = nullptr;
    bool paused_ = true;
};

MpvVideoBackend::MpvVideoBackend(QWidget *parent)
    : view_(new MpvVideoView(this, parent)) {}

MpvVideoBackend::~MpvVideoBackend() {
    delete view_;
}

QWidget *MpvVideoBackend::view() {
    return view_;
}

void MpvVideoBackend::load(const QUrl &url) {
    view_->load(url);
}

void MpvVideoBackend::setPaused(bool paused) {
    view_->setPaused(paused);
}

bool MpvVideoBackend::paused() const {
    return view_->paused();
}

QString MpvVideoBackend::property(const char *name) const {
    return view_->property(name);
}

VideoBackendFactory MpvVideoBackend::factory() {
    return [](QWidget *parent) -> std::unique_ptr<VideoBackend> {
        return std::make_unique<MpvVideoBackend>(parent);
    };
}

}  // namespace app
