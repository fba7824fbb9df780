#pragma once

// The body of a moderation rejection, shared by the publish and errata dialogs: the server's
// message (or the standard one) over one line per shown violation.

#include "services/core/moderation_violation_summary.h"

#include <QString>

#include <optional>

class QWidget;

namespace app {

// The column's labels are plain text; each violation line is named "violation".
QWidget *moderationRejectedColumn(const std::optional<QString> &errorMessage,
                                  const ModerationViolations &violations, int shownCount);

}  // namespace app
