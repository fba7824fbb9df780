#pragma once

// The body of a moderation rejection, shared by the publish and errata dialogs: the server's
// message (or the standard one) over one line per shown violation.

#include "services/core/moderation_violation_summary.h"
#include "services/core/validation_issue.h"

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace state {
class Container;
}

namespace app {

// The column's labels are plain text; each violation line is named "violation".
QWidget *moderationRejectedColumn(const std::optional<QString> &errorMessage,
                                  const ModerationViolations &violations, int shownCount);

// Where "一键定位" takes the editor: the spectrum and the finding's node, problem content and
// field.
IssueJumpTarget issueJumpTargetOf(std::int64_t spectrumId,
                                  const protocol::PublishModerationViolation &violation);
// "一键定位": the editor is pointed at the target and the dual layout is asked for.
void requestIssueJump(state::Container &container, const IssueJumpTarget &target);

}  // namespace app
