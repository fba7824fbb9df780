/*
 * Provides the form's header image and carries a newly picked one to storage. build() derives the
 * image from the dialog state, and for a stored spectrum showSigned() fills in a signed address
 * afterwards. pickImage() keeps the chosen file in picked_ and shows it from memory; uploadImage()
 * later asks the server for an upload address, sends those bytes there and returns the address to
 * store. Both flows hold the notifier and watch their widget weakly, since either the dialog or
 * the provider may end while they wait.
 */
#include "features/spectrum_management/spectrum_list/spectrum_header_image.h"

#include "features/spectrum_management/spectrum_list/edit_spectrum_dialog_state.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_internal.h"
#include "protocol/client/client.h"
#include "protocol/client/http_request.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/session_manager.h"
#include "shared/rich_content/pending_media/media_intake.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <stdexcept>

namespace spectrum_management {

namespace {

const QString uploadFailedTitle = QStringLiteral("上传失败");

// The PUT did not get a 2xx answer: no connection, a broken transfer, a stall, or a status
// outside 200…299.
class HeaderImageTransferFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
struct DeleteLater {
    void operator()(T *object) const { object->deleteLater(); }
};

// The status of the answer, 200…299. A fresh manager, as a client with default settings; only
// a stall between bytes limits the wait.
QCoro::Task<int> putHeaderImage(QUrl url, QByteArray bytes, QString contentType,
                                async::Clock *clock) {
    // Both go on a later turn: the reply's own signal resumes this frame.
    std::unique_ptr<QNetworkAccessManager, DeleteLater<QNetworkAccessManager>> network(
        new QNetworkAccessManager());
    QNetworkRequest request = protocol::httpRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Declared after the manager and so destroyed before it: the reply's deletion is queued first,
    // the manager's second.
    std::unique_ptr<QNetworkReply, DeleteLater<QNetworkReply>> reply(network->put(request, bytes));
    // Recorded here: an abort and a stall end the reply alike.
    auto stalled = std::make_shared<bool>(false);
    std::unique_ptr<async::Alarm> alarm;
    const QPointer<QNetworkReply> watched = reply.get();
    const auto arm = [&alarm, clock, stalled, watched] {
        // Assigning a new alarm replaces the one before, so the limit runs from the last sign of
        // progress and not from the start. A slow upload that keeps moving can take far longer
        // than the limit.
        alarm = clock->schedule(headerImageUploadStallLimit, [stalled, watched] {
            *stalled = true;
            // Queued: the abort resumes this frame, which drops the alarm that is ringing.
            QMetaObject::invokeMethod(
                watched,
                [watched] {
                    if (watched)
                        watched->abort();
                },
                Qt::QueuedConnection);
        });
    };
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(),
                     [&arm](qint64, qint64) { arm(); });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&arm](qint64, qint64) { arm(); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&arm] { arm(); });
    // The first alarm covers the time before any signal, such as a connection that never opens.
    arm();
    co_await reply.get();
    alarm.reset();
    // The handlers refer to arm, which lives in this frame, while the reply lives on until its
    // queued deletion. They must be cut off before the frame goes.
    QObject::disconnect(reply.get(), nullptr, nullptr, nullptr);
    // Tested before the status, because a stall ends in an abort and would otherwise be reported
    // as a plain network error.
    if (*stalled)
        throw HeaderImageTransferFailure("no progress for 60 s");
    // The attribute is missing when no HTTP answer came. An answer such as 403 does have it, and
    // is reported by its number.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HeaderImageTransferFailure("network error " + std::to_string(int(reply->error())));
    if (status.toInt() < 200 || status.toInt() > 299)
        throw HeaderImageTransferFailure("HTTP " + std::to_string(status.toInt()));
    co_return status.toInt();
}

// Meant for use after an await, when the widget may be hidden or gone; the message is then
// dropped.
void toastIfShown(const QPointer<QWidget> &context, const QString &title,
                  const QString &description = {}) {
    if (detail::isShown(context))
        detail::toast(context, title, description);
}

}  // namespace

SpectrumHeaderImageNotifierState
SpectrumHeaderImageNotifierState::copyWith(const Changes &changes) const {
    // An empty change means keep, so this can replace an image or address but not clear one.
    // Passing no signed address after an upload, for example, leaves the earlier imageUrl in
    // place.
    SpectrumHeaderImageNotifierState next = *this;
    if (changes.image)
        next.image = changes.image;
    if (changes.imageUrl)
        next.imageUrl = changes.imageUrl;
    if (changes.isUploading)
        next.isUploading = *changes.isUploading;
    return next;
}

QString headerImageFileExtension(const QString &fileName) {
    // The text after the last dot, with its case kept: "a.b.PNG" gives "PNG", and a name without a
    // dot, such as "photo", gives "jpg".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral("jpg") : fileName.mid(dot + 1);
}

// Read and not watched, so a change in one of these does not rebuild the image. The copies in
// members let a running flow go on after the provider has ended, when ref() can no longer be
// asked.
void SpectrumHeaderImageNotifier::bindServices(state::Ref &ref) {
    client_ = ref.read(app::clientProvider);
    sessions_ = ref.read(app::sessionManagerProvider);
    clock_ = ref.read(app::clockProvider);
    picker_ = ref.read(rich_content::mediaPickerProvider);
}

state::AsyncValue<SpectrumHeaderImageNotifierState>
SpectrumHeaderImageNotifier::build(state::Ref &ref) {
    using Value = state::AsyncValue<SpectrumHeaderImageNotifierState>;
    bindServices(ref);
    // Each build takes a new number, which makes any signed address still being fetched for an
    // earlier build out of date.
    const int generation = ++generation_;
    const state::AsyncValue<EditSpectrumState> &dialog = ref.watch(editSpectrumDialogProvider);
    if (dialog.hasError())
        return Value::error(dialog.error(), dialog.stack());
    if (!dialog.hasData())
        return Value::loading();
    const EditSpectrumState &form = *dialog.value();
    // Remembered for uploadImage(), which falls back on it when the dialog state has no value at
    // that moment.
    dialogSpectrum_ = form.spectrum;
    const bool stored = form.themeImage && !form.themeImage->trimmed().isEmpty();
    // With an id the stored address is not shown as it is: the server is asked for a signed one
    // and the state stays loading until it answers. Without an id there is nothing to ask with, so
    // the address is used directly further down.
    if (stored && form.spectrum && form.spectrum->id) {
        // Started from the event loop, so the loading state is in place before any answer.
        QMetaObject::invokeMethod(
            ref.lifetime(),
            [self = shared_from_this(), generation, id = *form.spectrum->id] {
                showSigned(self, generation, id);
            },
            Qt::QueuedConnection);
        return Value::loading();
    }
    SpectrumHeaderImageNotifierState built;
    if (stored) {
        built.imageUrl = form.themeImage;
        built.image = rich_content::ImageSource::web(QUrl(*form.themeImage));
    }
    return Value::data(std::move(built));
}

QCoro::Task<>
SpectrumHeaderImageNotifier::showSigned(std::shared_ptr<SpectrumHeaderImageNotifier> self,
                                        int generation, std::int64_t spectrumId) {
    using Value = state::AsyncValue<SpectrumHeaderImageNotifierState>;
    std::optional<Value> outcome;
    try {
        auto loading = self->_loadSignedThemeImageUrl(spectrumId);
        const std::optional<QString> url = co_await std::move(loading);
        SpectrumHeaderImageNotifierState built;
        // A signed-out session or an empty address ends as data without an image, which the form
        // shows as its placeholder. Only an exception becomes an error.
        if (url && !url->isEmpty()) {
            built.imageUrl = url;
            built.image = rich_content::ImageSource::web(QUrl(*url));
        }
        outcome = Value::data(std::move(built));
    } catch (...) {
        outcome = Value::error(std::current_exception());
    }
    // A newer build, or the provider's end, drops this answer.
    if (self->generation_ == generation && self->mounted())
        self->setState(std::move(*outcome));
}

// ref() throws a StateError when it has nothing to give; that counts as not mounted, so callers
// need no try of their own.
bool SpectrumHeaderImageNotifier::mounted() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

QCoro::Task<std::optional<QString>>
SpectrumHeaderImageNotifier::_loadSignedThemeImageUrl(std::int64_t spectrumId) {
    if (!sessions_ || !sessions_->isSignedIn())
        co_return std::nullopt;
    // A local share keeps the client alive across the await, even if a new build replaces the
    // member.
    const std::shared_ptr<protocol::Client> client = client_;
    std::optional<QString> url = co_await client->cos.getSpectrumThemePicSignedUrl(spectrumId);
    co_return url;
}

void SpectrumHeaderImageNotifier::update(const SpectrumHeaderImageNotifierState::Changes &changes) {
    // Changes are applied to a present value only. While the state is loading or has failed there
    // is nothing to copy from, so they are dropped.
    if (!mounted() || !state().hasValue())
        return;
    setState(state::AsyncValue<SpectrumHeaderImageNotifierState>::data(
        state().value()->copyWith(changes)));
}

QCoro::Task<bool> SpectrumHeaderImageNotifier::pickImage(QWidget *context) {
    const auto self = shared_from_this();
    const QPointer<QWidget> view = context;
    const app::AppMediaPicker picker =
        mounted() ? ref().read(rich_content::mediaPickerProvider) : picker_;
    auto picking = picker.pickGalleryImage(context);
    const app::MediaPickResult result = co_await std::move(picking);
    if (const auto *picked = std::get_if<app::MediaPicked>(&result)) {
        // Kept apart from the state, because the upload needs the file's name and content type as
        // well as its bytes, and a rebuild of the state does not touch it.
        picked_ = *picked;
        update({.image = rich_content::ImageSource::memory(picked->bytes)});
        co_return true;
    }
    // Results other than these two, and other than a picked file, return false without a message.
    if (std::holds_alternative<app::MediaPickUnsupported>(result))
        toastIfShown(view, QStringLiteral("当前运行环境不支持图片选择"));
    else if (const auto *error = std::get_if<app::MediaPickError>(&result))
        toastIfShown(view, QStringLiteral("图片选择出错"), error->error);
    co_return false;
}

QCoro::Task<std::optional<QString>>
SpectrumHeaderImageNotifier::uploadImage(QWidget *context, SpectrumPtr insertedSpectrum) {
    const auto self = shared_from_this();
    const QPointer<QWidget> view = context;
    if (!picked_)
        co_return std::nullopt;
    // Copied, so that another pick during the upload cannot change the name, type or bytes
    // halfway.
    const app::MediaPicked file = *picked_;
    SpectrumPtr spectrum = insertedSpectrum;
    // A spectrum passed in wins, then the dialog's current one, then the one the last build saw.
    // Its id is needed to ask for the upload address, so without one nothing is sent.
    if (!spectrum && mounted()) {
        const state::AsyncValue<EditSpectrumState> &dialog = ref().read(editSpectrumDialogProvider);
        spectrum = dialog.hasValue() ? dialog.value()->spectrum : dialogSpectrum_;
    }
    if (!spectrum || !spectrum->id) {
        toastIfShown(view, uploadFailedTitle, QStringLiteral("题谱信息未就绪"));
        co_return std::nullopt;
    }
    const std::int64_t spectrumId = *spectrum->id;
    const QString extension = headerImageFileExtension(file.name);
    const std::shared_ptr<protocol::Client> client = client_;
    async::Clock *clock = clock_;
    std::optional<QString> stored;
    update({.isUploading = true});
    try {
        auto asking =
            client->cos.getSpectrumThemePicUploadUrl(spectrumId, extension, file.contentType);
        const std::optional<QString> uploadUrl = co_await std::move(asking);
        if (!uploadUrl || uploadUrl->isEmpty()) {
            toastIfShown(view, uploadFailedTitle, QStringLiteral("未获取到上传地址"));
        } else {
            std::optional<int> status;
            // Transfer failures are caught here and become a missing status, which gets its own
            // short message. Other exceptions go on to the outer handler, which logs them and
            // shows their text.
            try {
                auto putting =
                    putHeaderImage(QUrl(*uploadUrl), file.bytes, file.contentType, clock);
                status = co_await std::move(putting);
            } catch (const HeaderImageTransferFailure &) {
                status.reset();
            }
            if (!detail::isShown(view)) {
                // The dialog went while the bytes were on their way: nothing more is said.
            } else if (!status) {
                toastIfShown(view, uploadFailedTitle, QStringLiteral("网络或OSS异常"));
            } else if (*status == 200 || *status == 201) {
                toastIfShown(view, QStringLiteral("上传成功"), QStringLiteral("题谱头图已更新"));
                // The stored image is in place whatever the read URL does: a failure here
                // costs the preview's URL, not the stored address.
                std::optional<QString> signedUrl;
                try {
                    auto signing = _loadSignedThemeImageUrl(spectrumId);
                    signedUrl = co_await std::move(signing);
                } catch (...) {
                    app::logLine(
                        QStringLiteral("⚠️ Header image signed URL error: ") +
                        detail::withoutUrlQueries(app::errorText(std::current_exception())));
                }
                update({.imageUrl = signedUrl, .isUploading = false});
                // The address to store is the upload address without its query, the part that
                // holds the parameters for this one request.
                stored = detail::withoutQuery(*uploadUrl);
            } else {
                toastIfShown(view, uploadFailedTitle, QStringLiteral("图片上传响应异常"));
            }
        }
    } catch (...) {
        // An error's text can quote the address it was about, so queries are cut before it reaches
        // the log or the screen.
        const QString text = detail::withoutUrlQueries(app::errorText(std::current_exception()));
        app::logLine(QStringLiteral("⚠️ Header image upload error: ") + text);
        toastIfShown(view, uploadFailedTitle, text);
    }
    // Reached after success and failure alike, since the handlers above let no exception past, so
    // the flag does not stay set once the upload has ended.
    update({.isUploading = false});
    co_return stored;
}

}  // namespace spectrum_management
