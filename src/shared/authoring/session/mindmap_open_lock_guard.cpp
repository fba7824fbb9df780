/*
 * Takes a server-side edit lock before the editor opens a spectrum, and sorts lock errors into
 * conflict, network and unknown. acquireOrCheck makes a session id and starts run, whose outcome
 * reaches the waiting callers through a shared check record. A grant is remembered by spectrum and
 * session id until takeGrant hands it over, so an editor can load without asking for the lock
 * again. The maps of running checks and of grants sit behind shared pointers, since run may
 * outlast the guard that started it.
 */
#include "shared/authoring/session/mindmap_open_lock_guard.h"

#include "protocol/client/client.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/shared/shared.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"

#include <QUuid>

namespace authoring {

// Typed errors are tried first, then the message text. A request error with status 400 whose
// message contains "锁不匹配" is not -1, so its text is kept and matched below as a conflict; with
// other text it ends as unknown.
MindmapLockFailure classifyMindmapLockFailure(const std::exception_ptr &error) {
    QString text;
    try {
        // Rethrowing a null exception_ptr is undefined, so a null error skips the rethrow, leaves
        // the text empty and ends as unknown.
        if (error)
            std::rethrow_exception(error);
    } catch (const protocol::ClientRequestException &exception) {
        if (exception.statusCode() == -1)
            return {MindmapLockFailureKind::network};
        text = exception.message();
    } catch (const protocol::ServerException &exception) {
        if (exception.errorType == protocol::ErrorType::InvalidOperationError)
            return {MindmapLockFailureKind::conflict};
        text = exception.message;
    } catch (const std::exception &exception) {
        text = QString::fromUtf8(exception.what());
    } catch (...) {
    }
    if (text.contains(QStringLiteral("另一个编辑会话")) ||
        text.contains(QStringLiteral("锁不匹配")))
        return {MindmapLockFailureKind::conflict};
    return {MindmapLockFailureKind::unknown};
}

const state::Provider<MindmapLockTimings>
    mindmapLockTimingsProvider("mindmapLockTimingsProvider",
                               [](state::Ref &) { return MindmapLockTimings{}; });

MindmapOpenLockGuard::MindmapOpenLockGuard(TouchOperation touch, ReleaseOperation release)
    : touch_(std::move(touch))
    , release_(std::move(release)) {}

QCoro::Task<> MindmapOpenLockGuard::releaseUnused(std::int64_t spectrumId,
                                                  QString editorSessionId) {
    if (!release_)
        co_return;
    co_await releaseEditLockLogged(release_, spectrumId, editorSessionId);
}

// A different id leaves the stored grant in place; a match erases it, so a second call with the
// same id returns false until another grant comes.
bool MindmapOpenLockGuard::takeGrant(std::int64_t spectrumId, const QString &editorSessionId) {
    const auto found = grants_->constFind(spectrumId);
    if (found == grants_->cend() || *found != editorSessionId)
        return false;
    grants_->erase(found);
    return true;
}

QCoro::Task<MindmapOpenLockResult> MindmapOpenLockGuard::acquireOrCheck(std::int64_t spectrumId) {
    std::shared_ptr<Check> check = inFlight_->value(spectrumId);
    if (!check) {
        check = std::make_shared<Check>();
        // The entry goes in before run starts, because a QCoro task begins executing at once and
        // may finish inside the call. Inserted afterwards, a finished check would stay in the map
        // and later callers would get its old answer.
        inFlight_->insert(spectrumId, check);
        const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Runs on its own: every caller waits for the same check's completion.
        run(touch_, spectrumId, sessionId, check, inFlight_, grants_);
    }
    // The result may be there already if the touch completed without suspending; then there is
    // nothing to wait for.
    if (!check->result)
        co_await check->done.wait();
    MindmapOpenLockResult result = *check->result;
    co_return result;
}

QCoro::Task<> MindmapOpenLockGuard::run(TouchOperation touch, std::int64_t spectrumId,
                                        QString sessionId, std::shared_ptr<Check> check,
                                        std::shared_ptr<InFlight> inFlight,
                                        std::shared_ptr<Grants> grants) {
    MindmapOpenLockResult result{MindmapOpenLockStatus::granted, sessionId};
    try {
        auto call = touch(spectrumId, sessionId);
        co_await std::move(call);
    } catch (...) {
        switch (classifyMindmapLockFailure(std::current_exception()).kind) {
        case MindmapLockFailureKind::conflict:
            result.status = MindmapOpenLockStatus::conflict;
            break;
        case MindmapLockFailureKind::network:
            result.status = MindmapOpenLockStatus::networkError;
            break;
        case MindmapLockFailureKind::unknown:
            result.status = MindmapOpenLockStatus::unknownError;
            break;
        }
    }
    // A failure also drops an older grant of this spectrum, so an id granted earlier can no longer
    // be taken.
    if (result.status == MindmapOpenLockStatus::granted)
        grants->insert(spectrumId, sessionId);
    else
        grants->remove(spectrumId);
    // The entry leaves the map before the waiters wake, so one that asks again starts a new check
    // instead of joining this finished one.
    if (inFlight->value(spectrumId) == check)
        inFlight->remove(spectrumId);
    // Must be set before complete(): resumed callers dereference it without a test.
    check->result = result;
    check->done.complete();
}

namespace {

QCoro::Task<> touchLock(std::shared_ptr<protocol::Client> client, std::int64_t spectrumId,
                        QString editorSessionId) {
    // The answer (true or false) is not examined: only a thrown error refuses.
    co_await client->spectrum.touchEditSpectrumLock(spectrumId, editorSessionId);
}

QCoro::Task<bool> releaseLock(std::shared_ptr<protocol::Client> client, std::int64_t spectrumId,
                              QString editorSessionId) {
    const bool released =
        co_await client->spectrum.releaseEditSpectrumLock(spectrumId, editorSessionId);
    co_return released;
}

}  // namespace

const state::Provider<MindmapOpenLockGuardPtr>
    mindmapOpenLockGuardProvider("mindmapOpenLockGuardProvider", [](state::Ref &ref) {
        std::shared_ptr<protocol::Client> client = ref.watch(app::clientProvider);
        // These lambdas are not coroutines; they pass the client by value to one, whose frame
        // keeps it alive while the request is pending, even if the guard is gone.
        return std::make_shared<MindmapOpenLockGuard>(
            [client](std::int64_t spectrumId, QString editorSessionId) {
                return touchLock(client, spectrumId, std::move(editorSessionId));
            },
            [client](std::int64_t spectrumId, QString editorSessionId) {
                return releaseLock(client, spectrumId, std::move(editorSessionId));
            });
    });

QString maskEditorSessionId(const QString &editorSessionId) {
    if (editorSessionId.size() > 8)
        return editorSessionId.left(8) + QStringLiteral("...");
    return editorSessionId;
}

QCoro::Task<> releaseEditLockLogged(MindmapOpenLockGuard::ReleaseOperation release,
                                    std::int64_t spectrumId, QString editorSessionId) {
    const QString where = QStringLiteral(" spectrumId=") + QString::number(spectrumId) +
                          QStringLiteral(" sessionId=") + maskEditorSessionId(editorSessionId);
    bool released = false;
    // Keeps a throw apart from an answer of false. Both leave released false, but they get
    // different log lines.
    bool failed = false;
    try {
        auto call = release(spectrumId, editorSessionId);
        released = co_await std::move(call);
    } catch (...) {
        failed = true;
    }
    if (failed)
        app::logLine(QStringLiteral("[mindmap-lock] release failed") + where);
    else if (!released)
        app::logLine(QStringLiteral("[mindmap-lock] release returned false") + where);
}

}  // namespace authoring
