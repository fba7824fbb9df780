/*
 * Plays video through libmpv, drawing into an OpenGL widget. The backend forwards its calls to an
 * MpvVideoView, which owns the player handle and the render context and does the work. The library
 * is loaded and its functions looked up once, when the first view is made; if that or the player's
 * set-up fails, the view stays without a handle and its methods do nothing. News from libmpv
 * arrives through callbacks that merely queue a call to the view's thread, where events become the
 * backend's opened and failed signals and new frames become repaints.
 */
#include "widgets/platform/mpv_video_backend.h"

#include <QByteArray>
#include <QLibrary>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <type_traits>

namespace app {

namespace {

// libmpv maps about 190 further libraries (ffmpeg and more) at start-up; videos are rare, so
// it is opened at the first view that needs it. The headers give only the signatures.
struct MpvApi {
    // decltype does not evaluate its operand, so naming the functions here creates no link-time
    // need for libmpv.
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&::mpv_get_property_string) getPropertyString = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;
    decltype(&::mpv_render_context_create) renderContextCreate = nullptr;
    decltype(&::mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
    decltype(&::mpv_render_context_render) renderContextRender = nullptr;
    decltype(&::mpv_render_context_free) renderContextFree = nullptr;
    // Empty once the library and every function above are found.
    QString loadError;
};

// The result is kept for the whole process, a failure included: a library that could not be loaded
// is not tried again. Check loadError before calling through any pointer, as those not found are
// null.
const MpvApi &mpvApi() {
    static const MpvApi api = [] {
        MpvApi loaded;
        // Never unloaded: the player's threads may outlive any one view.
        QLibrary library(QStringLiteral("mpv"), 2);
        if (!library.load()) {
            loaded.loadError = library.errorString();
            return loaded;
        }
        QStringList missing;
        // Takes the field by reference and casts the address to that field's own pointer type.
        // Misses are collected rather than returned at once, so the error names all of them
        // together.
        const auto resolve = [&](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library.resolve(name));
            if (!function)
                missing << QString::fromLatin1(name);
        };
        resolve(loaded.create, "mpv_create");
        resolve(loaded.setOptionString, "mpv_set_option_string");
        resolve(loaded.initialize, "mpv_initialize");
        resolve(loaded.terminateDestroy, "mpv_terminate_destroy");
        resolve(loaded.setWakeupCallback, "mpv_set_wakeup_callback");
        resolve(loaded.command, "mpv_command");
        resolve(loaded.setPropertyAsync, "mpv_set_property_async");
        resolve(loaded.getPropertyString, "mpv_get_property_string");
        resolve(loaded.free, "mpv_free");
        resolve(loaded.waitEvent, "mpv_wait_event");
        resolve(loaded.errorString, "mpv_error_string");
        resolve(loaded.renderContextCreate, "mpv_render_context_create");
        resolve(loaded.renderContextSetUpdateCallback, "mpv_render_context_set_update_callback");
        resolve(loaded.renderContextRender, "mpv_render_context_render");
        resolve(loaded.renderContextFree, "mpv_render_context_free");
        // QLibrary gives no reason for a missing symbol, so name them.
        if (!missing.isEmpty())
            loaded.loadError = QStringLiteral("%1 lacks %2")
                                   .arg(library.fileName(), missing.join(QStringLiteral(", ")));
        // The pointers stay valid after the local QLibrary is gone, because its destructor does
        // not unload the library.
        return loaded;
    }();
    return api;
}

}  // namespace

// Owns one libmpv player and draws it. A null mpv_ means there is no player, a null render_ that
// there is nothing to draw with; methods check these before calling the library.
class MpvVideoView : public QOpenGLWidget {
public:
    // The backend passes itself from its own constructor and is not complete yet, so the pointer
    // is just stored here.
    MpvVideoView(MpvVideoBackend *backend, QWidget *parent)
        : QOpenGLWidget(parent)
        , backend_(backend) {
        // libmpv parses numbers with the C library and wants the "C" numeric locale.
        std::setlocale(LC_NUMERIC, "C");
        if (!mpvApi().loadError.isEmpty()) {
            std::fprintf(stderr, "⚠️ Video: libmpv could not be loaded: %s\n",
                         qUtf8Printable(mpvApi().loadError));
            return;
        }
        mpv_ = mpvApi().create();
        if (!mpv_) {
            std::fputs("⚠️ Video: mpv_create failed\n", stderr);
            return;
        }
        // Set between create and initialize, because some options have no effect later. "vo" set
        // to "libmpv" hands the frames to the render context instead of a window of the player's
        // own, "keep-open" holds the last frame at the end, and "pause" matches the initial
        // paused_.
        for (const auto &[name, value] :
             {std::pair{"config", "no"}, std::pair{"load-scripts", "no"}, std::pair{"ytdl", "no"},
              std::pair{"osc", "no"}, std::pair{"input-default-bindings", "no"},
              std::pair{"input-vo-keyboard", "no"}, std::pair{"terminal", "no"},
              std::pair{"vo", "libmpv"}, std::pair{"keep-open", "yes"}, std::pair{"pause", "yes"}})
            mpvApi().setOptionString(mpv_, name, value);
        if (mpvApi().initialize(mpv_) < 0) {
            std::fputs("⚠️ Video: mpv_initialize failed\n", stderr);
            mpvApi().terminateDestroy(mpv_);
            // Leaves the view in the same state as a failed create, so the destructor does not
            // destroy the handle twice.
            mpv_ = nullptr;
            return;
        }
        mpvApi().setWakeupCallback(
            mpv_,
            [](void *context) {
                // Runs on a thread of libmpv's choosing, where calling back into the library is
                // not allowed. The queued call moves the work to the view's thread, and Qt drops
                // it if the view is destroyed first.
                auto *self = static_cast<MpvVideoView *>(context);
                QMetaObject::invokeMethod(
                    self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
            },
            this);
    }

    // The order matters: the render context is freed with the OpenGL context current, and before
    // the player it belongs to is destroyed.
    ~MpvVideoView() override {
        makeCurrent();
        if (render_)
            mpvApi().renderContextFree(render_);
        doneCurrent();
        if (mpv_)
            mpvApi().terminateDestroy(mpv_);
    }

    void load(const QUrl &url) {
        // The address is checked again here, so a caller that uses the backend directly cannot
        // load another scheme.
        if (!mpv_ || !isPlayableVideoUrl(url))
            return;
        // Fully encoded, so a space in the path goes out as %20. The array must outlive the
        // command, which points into it.
        const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
        const char *command[] = {"loadfile", address.constData(), nullptr};
        // Queues the address and returns; opening it runs on the player's own threads.
        mpvApi().command(mpv_, command);
    }

    void setPaused(bool paused) {
        if (!mpv_)
            return;
        // MPV_FORMAT_FLAG is passed as an int. A local will do although the call is asynchronous,
        // because libmpv copies the value.
        int flag = paused ? 1 : 0;
        mpvApi().setPropertyAsync(mpv_, 0, "pause", MPV_FORMAT_FLAG, &flag);
        // Holds the state last asked for, not one read back from the player, so paused() answers
        // without a call to libmpv.
        paused_ = paused;
    }
    bool paused() const { return paused_; }

    // An unavailable property gives an empty string, as does a view without a player. The text is
    // copied before the library's buffer is released with its own free function; null is allowed
    // there.
    QString property(const char *name) const {
        if (!mpv_)
            return {};
        char *value = mpvApi().getPropertyString(mpv_, name);
        const QString text = value ? QString::fromUtf8(value) : QString();
        mpvApi().free(value);
        return text;
    }

protected:
    // Qt calls this with the widget's context current and before the first paintGL, which is what
    // creating the render context needs.
    void initializeGL() override {
        if (!mpv_)
            return;
        mpv_opengl_init_params glParams{
            [](void *, const char *name) -> void * {
                // libmpv looks up its OpenGL functions through this, in whichever context is
                // current at that moment.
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
        if (mpvApi().renderContextCreate(&render_, mpv_, params) < 0) {
            std::fputs("⚠️ Video: mpv_render_context_create failed\n", stderr);
            // Makes paintGL return early and the destructor skip the free.
            render_ = nullptr;
            return;
        }
        mpvApi().renderContextSetUpdateCallback(
            render_,
            [](void *context) {
                // May also run on a libmpv thread, so it merely queues a repaint; the frame is
                // drawn later in paintGL. The empty qOverload picks the update() without
                // arguments.
                auto *self = static_cast<MpvVideoView *>(context);
                QMetaObject::invokeMethod(self, qOverload<>(&QWidget::update),
                                          Qt::QueuedConnection);
            },
            this);
    }

    void paintGL() override {
        if (!render_)
            return;
        // Widget sizes are in logical pixels but the framebuffer is in device pixels: 640 by 360
        // at a ratio of 1.5 is drawn as 960 by 540.
        const qreal ratio = devicePixelRatioF();
        // QOpenGLWidget draws into a framebuffer of its own, so its id is asked for instead of
        // assuming 0. The last 0 leaves the internal format unspecified.
        mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio),
                           int(height() * ratio), 0};
        // OpenGL counts rows from the bottom; without the flip the picture would stand on its
        // head.
        int flipY = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpvApi().renderContextRender(render_, params);
    }

private:
    // One wakeup may stand for several events, so the queue is emptied until MPV_EVENT_NONE. The
    // zero timeout keeps waitEvent from blocking the interface.
    void drainEvents() {
        while (mpv_) {
            // The event belongs to libmpv and is valid until the next waitEvent on this handle, so
            // nothing may keep the pointer.
            mpv_event *event = mpvApi().waitEvent(mpv_, 0);
            if (event->event_id == MPV_EVENT_NONE)
                break;
            if (event->event_id == MPV_EVENT_FILE_LOADED)
                emit backend_->opened();
            if (event->event_id == MPV_EVENT_END_FILE) {
                const auto *end = static_cast<mpv_event_end_file *>(event->data);
                // A file also ends when it is stopped or replaced by another load; just an error
                // is reported as a failure.
                if (end && end->reason == MPV_END_FILE_REASON_ERROR)
                    emit backend_->failed(QString::fromUtf8(mpvApi().errorString(end->error)));
            }
        }
    }

    MpvVideoBackend *backend_;
    mpv_handle *mpv_ = nullptr;
    mpv_render_context *render_ = nullptr;
    // Must agree with the "pause" option set in the constructor, or the first toggle would ask for
    // the state the player is already in.
    bool paused_ = true;
};

MpvVideoBackend::MpvVideoBackend(QWidget *parent)
    : view_(new MpvVideoView(this, parent)) {}

// The view keeps a pointer to this backend and emits its signals, so it must not outlive it.
// Deleting it also removes it from its parent's children, which prevents a second deletion there.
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

// Each call of the returned function makes a new backend with its own view and player, owned by
// the caller.
VideoBackendFactory MpvVideoBackend::factory() {
    return [](QWidget *parent) -> std::unique_ptr<VideoBackend> {
        return std::make_unique<MpvVideoBackend>(parent);
    };
}

}  // namespace app
