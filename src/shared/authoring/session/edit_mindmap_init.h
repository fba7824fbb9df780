#pragma once

// The editing session of the spectrum the current mind-map route names: it holds the
// spectrum's edit lock (touched on load, every heartbeat, answering probes, released at the
// end), takes the local draft when it is current and otherwise the server's nodes; an errata
// session loads the published product instead and holds no lock.

#include "lib/async/clock.h"
#include "lib/async/job.h"
#include "lib/state/async.h"
#include "protocol/generated/model_fwd.h"
#include "services/config/mindmap_editor_mode.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct EditSpectrum;
}

namespace authoring {

using EditSpectrumPtr = std::shared_ptr<protocol::EditSpectrum>;

// ---- Heartbeat ----------------------------------------------------------------------------

enum class MindmapLockHeartbeatState {
    idle,
    checking,
    healthy,
    conflict,
    networkError,
    unknownError
};

// The outcome of the last lock touch, for the editing views; only the session writes it.
class MindmapLockHeartbeat : public state::Notifier<MindmapLockHeartbeatState> {
public:
    void set(MindmapLockHeartbeatState next) { setState(next); }

protected:
    MindmapLockHeartbeatState build(state::Ref &) override {
        return MindmapLockHeartbeatState::idle;
    }
};

inline const state::NotifierProvider<MindmapLockHeartbeat>
    mindmapLockHeartbeatProvider("mindmapLockHeartbeatProvider", state::Lifetime::autoDispose);

// The route's editor session id, or a new random one when the route carries none.
extern const state::Provider<QString> editMindmapSessionIdProvider;

// ---- The local draft as the session uses it -------------------------------------------------

struct EditSessionDraft {
    std::optional<std::int64_t> spectrumVersion;
    EditSpectrumPtr editSpectrum;
    // A local save the server has not received yet.
    bool unsynced = false;
};

struct EditSessionDraftStore {
    // The draft of a spectrum; none when there is none or it cannot be used.
    std::function<QCoro::Task<std::optional<EditSessionDraft>>(std::int64_t spectrumId)> read;
    // Whether a draft file is there at all, readable or not.
    std::function<bool(std::int64_t spectrumId)> exists;
    // Writes the draft, saying whether it holds what the server lacks.
    std::function<QCoro::Task<>(std::int64_t spectrumId, EditSessionDraft draft)> write;
    // Moves the draft aside under a name of its own; gives its new path (empty: no draft).
    // Throws when the draft could not be moved.
    std::function<QString(std::int64_t spectrumId)> setAside;
};

extern const state::Provider<EditSessionDraftStore> editSessionDraftStoreProvider;

// A draft that may have held work the server lacks was kept under another name before the
// server's nodes replaced it; the editing page tells the author so, once.
struct MindmapReplacedDraftNotice {
    std::int64_t spectrumId = 0;
    QString path;    // where the draft now is
    int serial = 0;  // tells two notices of the same file apart

    friend bool operator==(const MindmapReplacedDraftNotice &,
                           const MindmapReplacedDraftNotice &) = default;
};

class MindmapReplacedDraftNotices
    : public state::Notifier<std::optional<MindmapReplacedDraftNotice>> {
public:
    void publish(std::int64_t spectrumId, const QString &path);
    void clear() { setState(std::nullopt); }

protected:
    std::optional<MindmapReplacedDraftNotice> build(state::Ref &) override { return std::nullopt; }

private:
    int serial_ = 0;
};

inline const state::NotifierProvider<MindmapReplacedDraftNotices>
    mindmapReplacedDraftNoticeProvider("mindmapReplacedDraftNoticeProvider");

// The toast of a notice. It names no file: the log does.
inline constexpr char16_t kReplacedDraftTitle[] = u"本地草稿已另存";
inline constexpr char16_t kReplacedDraftText[] =
    u"本地草稿含有服务器上没有的内容，已另存一份副本；当前显示的是服务器上的版本";

// Whether the cached draft's solution flows have the structure the editor needs: a problem flow
// with segments has one root, its stem-analysis head; a flow of two or more segments has edges.
bool validateCachedFlowStructure(const protocol::EditSpectrum &editSpectrum);

// ---- The session ----------------------------------------------------------------------------

class EditMindmapInit : public state::AsyncNotifier<EditSpectrumPtr> {
public:
    ~EditMindmapInit() override;

    // Loads the session's value again; it becomes the state only while it is still current
    // (latest request, same route values and session id), and is returned in every case.
    QCoro::Task<EditSpectrumPtr> refresh(bool forceServer = false);

    int requestCount() const { return requestCounter_; }

    // Whether this value holds what the server lacks: a local draft with edits no sync took, or
    // the server's copy with blocks renamed that a sync's lost reply left behind. The editor then
    // opens it as saved but not synced.
    bool isUnsyncedDraft(const EditSpectrumPtr &value) const {
        return value && value == unsyncedDraft_;
    }

protected:
    QCoro::Task<EditSpectrumPtr> buildAsync(state::Ref &ref) override;

private:
    struct Session {
        app::MindmapEditorMode mode = app::MindmapEditorMode::editable;
        std::optional<std::int64_t> spectrumId;
        std::optional<std::int64_t> productId;
        QString editorSessionId;
    };

    void startLockKeeping(state::Ref &ref);
    void stopLockKeeping();
    void scheduleHeartbeat(std::chrono::milliseconds interval, std::function<void()> touch);
    void setHeartbeat(MindmapLockHeartbeatState next);
    bool stillMounted() const;
    QCoro::Task<EditSpectrumPtr> loadEditable(QString sessionId, bool forceServer, int request,
                                              std::optional<std::int64_t> spectrumId);
    QCoro::Task<EditSpectrumPtr> loadErrata(int request, std::optional<std::int64_t> productId);
    QCoro::Task<> keepDraftAside(std::int64_t spectrumId, const EditSpectrumPtr &fetched,
                                 std::optional<EditSessionDraft> draft);
    void apply(const EditSpectrumPtr &value);

    int requestCounter_ = 0;
    EditSpectrumPtr unsyncedDraft_;
    Session session_;
    async::Clock *clock_ = nullptr;
    std::unique_ptr<async::Alarm> heartbeat_;
    async::Job probes_;
    std::shared_ptr<bool> probesAlive_;
};

inline const state::NotifierProvider<EditMindmapInit>
    editMindmapInitProvider("editMindmapInitProvider", state::Lifetime::autoDispose);

}  // namespace authoring
