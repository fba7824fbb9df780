#pragma once

// The header image of the spectrum form: what the form shows (the stored image through a signed
// URL, or a freshly picked file), the pick, and the upload of the picked file to object storage
// through a pre-signed URL. It lives as long as a dialog shows the form.

#include "features/spectrum_management/spectrum_list/spectrum_list_state.h"
#include "lib/state/async.h"
#include "shared/rich_content/image_source.h"
#include "widgets/platform/app_media_picker.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace app {
class SessionManager;
}
namespace protocol {
class Client;
}

namespace spectrum_management {

struct SpectrumHeaderImageNotifierState {
    // A web image of the display URL, or the picked file's bytes.
    std::optional<rich_content::ImageSource> image;
    // The display URL: a signed URL for reading the stored image.
    std::optional<QString> imageUrl;
    bool isUploading = false;

    // A field left out (or given as none) keeps its value.
    struct Changes {
        std::optional<rich_content::ImageSource> image;
        std::optional<QString> imageUrl;
        std::optional<bool> isUploading;
    };
    SpectrumHeaderImageNotifierState copyWith(const Changes &changes) const;

    friend bool operator==(const SpectrumHeaderImageNotifierState &,
                           const SpectrumHeaderImageNotifierState &) = default;
};

// An upload whose PUT moves no byte either way for this long fails as a network failure.
inline constexpr std::chrono::milliseconds headerImageUploadStallLimit{60'000};

// Loading while the form loads or the signed URL is on its way; the form's error, or the signed
// URL's failure, as its error. What it watches is taken at once, so its hold never lapses.
class SpectrumHeaderImageNotifier
    : public state::Notifier<state::AsyncValue<SpectrumHeaderImageNotifierState>>,
      public std::enable_shared_from_this<SpectrumHeaderImageNotifier> {
public:
    // True when a file was picked; it then shows at once and waits for uploadImage.
    QCoro::Task<bool> pickImage(QWidget *context);
    // Uploads the picked file as the header image of `insertedSpectrum`, else of the dialog's
    // spectrum, and gives the URL to store (the upload URL without its query); none when
    // nothing was picked or the upload failed, which it reports itself. Never throws.
    QCoro::Task<std::optional<QString>> uploadImage(QWidget *context,
                                                    SpectrumPtr insertedSpectrum = nullptr);

    const std::optional<app::MediaPicked> &pickedFile() const { return picked_; }

protected:
    state::AsyncValue<SpectrumHeaderImageNotifierState> build(state::Ref &ref) override;

private:
    static QCoro::Task<> showSigned(std::shared_ptr<SpectrumHeaderImageNotifier> self,
                                    int generation, std::int64_t spectrumId);
    bool mounted() const;
    // None, without a call, while nobody is signed in.
    QCoro::Task<std::optional<QString>> _loadSignedThemeImageUrl(std::int64_t spectrumId);
    void update(const SpectrumHeaderImageNotifierState::Changes &changes);
    // Taken at each build: an upload goes on after a rebuild or the provider's end.
    void bindServices(state::Ref &ref);

    std::optional<app::MediaPicked> picked_;
    std::shared_ptr<protocol::Client> client_;
    std::shared_ptr<app::SessionManager> sessions_;
    SpectrumPtr dialogSpectrum_;
    app::AppMediaPicker picker_;
    async::Clock *clock_ = &async::Clock::system();
    int generation_ = 0;
};

inline const state::NotifierProvider<SpectrumHeaderImageNotifier>
    spectrumHeaderImageProvider("spectrumHeaderImageProvider", state::Lifetime::autoDispose);

// The extension announced for a file name: what follows its last ".", case kept; "jpg" when
// the name has no ".".
QString headerImageFileExtension(const QString &fileName);

}  // namespace spectrum_management
