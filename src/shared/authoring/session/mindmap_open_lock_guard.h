#pragma once

// One edit-lock check per spectrum at a time, before the editor opens it; and the sorting of a
// failed lock call, which the session's heartbeat shares.

#include "lib/async/completion.h"
#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace authoring {

enum class MindmapOpenLockStatus { granted, conflict, networkError, unknownError };

struct MindmapOpenLockResult {
    MindmapOpenLockStatus status = MindmapOpenLockStatus::unknownError;
    // The id the lock was asked for under, also on a failure; only a granted one is used.
    QString editorSessionId;

    friend bool operator==(const MindmapOpenLockResult &, const MindmapOpenLockResult &) = default;
};

enum class MindmapLockFailureKind { conflict, network, unknown };

struct MindmapLockFailure {
    MindmapLockFailureKind kind = MindmapLockFailureKind::unknown;

    friend bool operator==(const MindmapLockFailure &, const MindmapLockFailure &) = default;
};

// Conflict: the server refused the lock (held by another editor session); network: the
// connection itself failed; unknown: anything else, a time-out included.
MindmapLockFailure classifyMindmapLockFailure(const std::exception_ptr &error);

// The waits of opening and holding the lock; tests shorten them.
struct MindmapLockTimings {
    std::chrono::milliseconds loadingDialogDelay{500};
    std::chrono::milliseconds heartbeatInterval{60'000};
    // A probe stream that ended or failed reopens after this, doubled each time up to the most.
    std::chrono::milliseconds probeReopenFirstDelay{1'000};
    std::chrono::milliseconds probeReopenMaxDelay{60'000};
};

extern const state::Provider<MindmapLockTimings> mindmapLockTimingsProvider;

class MindmapOpenLockGuard {
public:
    // Takes or renews the lock of the spectrum for the session id; a refusal throws.
    using TouchOperation =
        std::function<QCoro::Task<>(std::int64_t spectrumId, QString editorSessionId)>;

    // Gives the lock back; true when the server did.
    using ReleaseOperation =
        std::function<QCoro::Task<bool>(std::int64_t spectrumId, QString editorSessionId)>;

    explicit MindmapOpenLockGuard(TouchOperation touch, ReleaseOperation release = {});

    // Never fails. A check already running for the spectrum is joined: same call, same id.
    QCoro::Task<MindmapOpenLockResult> acquireOrCheck(std::int64_t spectrumId);

    bool isChecking(std::int64_t spectrumId) const { return inFlight_->contains(spectrumId); }

    // Gives back a lock that was granted but that no editor will use (its view went away).
    QCoro::Task<> releaseUnused(std::int64_t spectrumId, QString editorSessionId);

    // True once for the last lock this guard was granted for the spectrum under that id: the
    // editor it opens has the lock already and loads without touching it again.
    bool takeGrant(std::int64_t spectrumId, const QString &editorSessionId);

private:
    struct Check {
        async::Completion done;
        std::optional<MindmapOpenLockResult> result;
    };
    using InFlight = QHash<std::int64_t, std::shared_ptr<Check>>;
    // The session id of each spectrum's last grant not yet taken by a load.
    using Grants = QHash<std::int64_t, QString>;

    static QCoro::Task<> run(TouchOperation touch, std::int64_t spectrumId, QString sessionId,
                             std::shared_ptr<Check> check, std::shared_ptr<InFlight> inFlight,
                             std::shared_ptr<Grants> grants);

    TouchOperation touch_;
    ReleaseOperation release_;
    std::shared_ptr<InFlight> inFlight_ = std::make_shared<InFlight>();
    std::shared_ptr<Grants> grants_ = std::make_shared<Grants>();
};

using MindmapOpenLockGuardPtr = std::shared_ptr<MindmapOpenLockGuard>;

// Rebuilt, with nothing in flight, whenever the client changes.
extern const state::Provider<MindmapOpenLockGuardPtr> mindmapOpenLockGuardProvider;

// "abcdefgh..." for an id longer than 8 characters; a shorter one whole. Lock logs never print
// a whole session id.
QString maskEditorSessionId(const QString &editorSessionId);

// Awaits the release and logs, with the masked id, an answer that is not true or a failure;
// never fails.
QCoro::Task<> releaseEditLockLogged(MindmapOpenLockGuard::ReleaseOperation release,
                                    std::int64_t spectrumId, QString editorSessionId);

}  // namespace authoring
