#pragma once

// The texts that explain a restriction of the learner: the learning page's banner and the
// dialog after a refused drill-down or answer request.

#include <QString>

#include <optional>

namespace protocol {
enum class DegradeLevel;
enum class ErrorType;
enum class LearningMode;
}  // namespace protocol

namespace learner {

struct RestrictionCopy {
    QString title;  // the dialog's; the banner shows none
    QString message;
    QString primaryLabel;                   // the dialog's last button, the banner's button
    std::optional<QString> secondaryLabel;  // a dialog button before the primary one

    friend bool operator==(const RestrictionCopy &, const RestrictionCopy &) = default;
};

enum class RestrictionScene { banner, blockedDrillDown, blockedShowAnswer };

RestrictionCopy getRestrictionCopy(protocol::DegradeLevel degradeLevel,
                                   protocol::ErrorType errorType, protocol::LearningMode mode,
                                   RestrictionScene scene);

}  // namespace learner
