#pragma once

// The failures of synchronising a spectrum and uploading its media.

#include "services/core/errors/exceptions.h"

#include <cstdint>
#include <stdexcept>

namespace authoring {

using app::AppException;
using app::InsufficientBalanceException;
using app::MediaException;

class MediaUploadInsufficientBalance : public InsufficientBalanceException {
public:
    explicit MediaUploadInsufficientBalance(int requiredPoints, std::exception_ptr cause = {},
                                            std::optional<QString> stackTrace = {});
    const char *typeName() const noexcept override { return "MediaUploadInsufficientBalance"; }
    std::shared_ptr<AppException> clone() const override {
        return std::make_shared<MediaUploadInsufficientBalance>(*this);
    }
};

class MindmapSyncInsufficientBalance : public InsufficientBalanceException {
public:
    explicit MindmapSyncInsufficientBalance(int requiredPoints, std::exception_ptr cause = {},
                                            std::optional<QString> stackTrace = {});
    const char *typeName() const noexcept override { return "MindmapSyncInsufficientBalance"; }
    std::shared_ptr<AppException> clone() const override {
        return std::make_shared<MindmapSyncInsufficientBalance>(*this);
    }
};

// A media upload that could not go on.
class PendingMediaException : public MediaException {
public:
    enum class Reason { uploadUrlUnavailable, confirmationFailed, localFileMissing };

    explicit PendingMediaException(Reason reason, std::exception_ptr cause = {},
                                   std::optional<QString> stackTrace = {});
    Reason reason() const { return reason_; }
    const char *typeName() const noexcept override { return "PendingMediaException"; }
    std::shared_ptr<AppException> clone() const override {
        return std::make_shared<PendingMediaException>(*this);
    }

private:
    Reason reason_;
};

// The server's edit version is not the one the editor started from (or the session's snapshot
// was refused as stale).
class MindmapSyncStaleSnapshot : public std::runtime_error {
public:
    explicit MindmapSyncStaleSnapshot(std::int64_t serverVersion);
    std::int64_t serverVersion() const { return serverVersion_; }

private:
    std::int64_t serverVersion_;
};

// A tag that is not "dimension:value"; one shared instance.
class MindmapSyncInvalidTagFormat : public std::runtime_error {
public:
    static const MindmapSyncInvalidTagFormat &instance();

private:
    MindmapSyncInvalidTagFormat();
};

}  // namespace authoring
