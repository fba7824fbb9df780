#pragma once

// The author's local draft of a spectrum: one JSON file per spectrum in "mindmap_local_cache" of
// the application support directory. A write never leaves a half-written file under the
// draft's name: it goes through files::writeDurably (a temporary file of its own, synced and
// renamed over the target in one step). A read never fails: anything that is not a whole draft of
// this spectrum in the current format reads as no draft.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace protocol {
struct EditSpectrum;
}

namespace authoring {

// Whether a draft holds work the server lacks: a local save after an edit that was not synced.
// Only such a draft carries "unsynced": true; one without the key matches the server's version.
enum class MindmapDraftSync { matchesServer, unsynced };

// What a successful read gives.
struct MindmapLocalCacheRecord {
    // The server's edit version the draft was saved against; none when unknown.
    std::optional<std::int64_t> spectrumVersion;
    std::shared_ptr<protocol::EditSpectrum> editSpectrum;
    MindmapDraftSync sync = MindmapDraftSync::matchesServer;
};

// A draft file could not be written, moved aside or removed.
class MindmapLocalCacheError : public std::runtime_error {
public:
    explicit MindmapLocalCacheError(const std::string &message, QString reason = {},
                                    bool diskFull = false)
        : std::runtime_error(message)
        , reason_(std::move(reason))
        , diskFull_(diskFull) {}

    // The system's words for the cause alone; empty when unknown.
    const QString &reason() const { return reason_; }
    // The disk (or the user's quota on it) is full.
    bool isDiskFull() const { return diskFull_; }

private:
    QString reason_;
    bool diskFull_ = false;
};

class MindmapLocalCacheRepository {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    static constexpr int schemaVersion = 2;
    // Replaced drafts kept beside the draft of one spectrum; older ones are deleted.
    static constexpr int keptReplacedDrafts = 5;

    // Under the platform's application support directory, with the system clock.
    MindmapLocalCacheRepository();
    // `appSupportDirectory` stands for the application support directory; `now` gives the time
    // written as "savedAt" and into the names of replaced drafts.
    explicit MindmapLocalCacheRepository(QString appSupportDirectory, Now now = {});

    // The folder of the drafts, created with its parents when missing.
    QString directoryPath() const;
    // "<folder>/spectrum_<id>.json"; creates the folder like directoryPath.
    QString filePath(std::int64_t spectrumId) const;

    // Completes once the new draft is on disk under its name. File system failures throw
    // MindmapLocalCacheError. The write runs to its end without suspending, so two writes of one
    // file never interleave on the one thread that calls them.
    QCoro::Task<> write(std::shared_ptr<protocol::EditSpectrum> editSpectrum,
                        std::int64_t spectrumId, std::optional<std::int64_t> spectrumVersion,
                        MindmapDraftSync sync = MindmapDraftSync::matchesServer) const;
    // None for a missing, empty, damaged, foreign-schema or foreign-spectrum file.
    QCoro::Task<std::optional<MindmapLocalCacheRecord>> read(std::int64_t spectrumId) const;

    // Whether a file stands under the draft's name, readable or not.
    bool draftFileExists(std::int64_t spectrumId) const;
    // Deletes the draft of the spectrum, if any. Throws MindmapLocalCacheError when it stays.
    void remove(std::int64_t spectrumId) const;

    // Before a draft that may hold work the server lacks is overwritten: renames it to
    // "spectrum_<id>.replaced-<yyyyMMdd-HHmmss>.json" (local time; "-2", "-3", … before ".json"
    // when that name is taken) and deletes all but the newest keptReplacedDrafts of them.
    // Answers the new path, or none when there was no draft. Throws MindmapLocalCacheError
    // when the draft could not be moved (it is then still in place).
    std::optional<QString> setAsideReplacedDraft(std::int64_t spectrumId) const;
    // The replaced drafts of the spectrum, oldest first.
    QStringList replacedDraftPaths(std::int64_t spectrumId) const;

    // The "savedAt" text of a moment: local time, ISO-8601 without offset, milliseconds always
    // and microseconds when they are not zero ("2026-03-10T14:05:09.123456").
    static QString formatSavedAt(std::chrono::system_clock::time_point moment);
    // Whether a "savedAt" text reads as a date, with or without a time of day and an offset.
    static bool isValidSavedAt(const QString &text);

private:
    QString appSupportDirectory_;
    Now now_;
};

inline const state::Provider<std::shared_ptr<const MindmapLocalCacheRepository>>
    mindmapLocalCacheRepositoryProvider("mindmapLocalCacheRepositoryProvider", [](state::Ref &) {
        return std::make_shared<const MindmapLocalCacheRepository>();
    });

}  // namespace authoring
