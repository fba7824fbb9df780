#pragma once

// The learner's learning copies, in the server's order: the learner home lists them and the
// learning page finds its copy among them.

#include "lib/state/async.h"

#include <QList>

#include <memory>

namespace protocol {
struct LearningSpectrum;
}

namespace learner {

using LearningSpectrumPtr = std::shared_ptr<protocol::LearningSpectrum>;

class ViewerClientState {
public:
    ViewerClientState() = default;
    explicit ViewerClientState(QList<LearningSpectrumPtr> learningSpectrums)
        : learningSpectrums_(std::move(learningSpectrums)) {}

    const QList<LearningSpectrumPtr> &learningSpectrums() const { return learningSpectrums_; }

    // Records compare by identity: a reload is a change even when the texts match.
    friend bool operator==(const ViewerClientState &, const ViewerClientState &) = default;

private:
    QList<LearningSpectrumPtr> learningSpectrums_;
};

// The build of viewerClientProvider; a failed call is the provider's error.
QCoro::Task<ViewerClientState> viewerClientNotifier(state::Ref &ref);

// Dropped when nothing watches it, so the next viewer loads the list anew.
extern const state::FutureProvider<ViewerClientState> viewerClientProvider;

}  // namespace learner
