#pragma once

// The publish dialog of one of the author's spectrums.

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace protocol {
struct Spectrum;
}

namespace spectrum_management {

// Shows the dialog for the spectrum as the caller holds it; `onPublished` runs once after a
// successful publish. Completes when the dialog closes.
QCoro::Task<> showPublishSpectrumDialog(QWidget *context,
                                        std::shared_ptr<const protocol::Spectrum> spectrum,
                                        std::function<void()> onPublished = {});

}  // namespace spectrum_management
