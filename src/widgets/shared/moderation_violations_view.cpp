/*
 * Builds the text of a moderation rejection and points the editor at one of its violations. The
 * column is made once from its arguments and does not follow later changes. For a jump,
 * issueJumpTargetOf first copies the violation's place into a target, which requestIssueJump then
 * writes to the container's state together with the layout.
 */
#include "widgets/shared/moderation_violations_view.h"

#include "lib/state/state.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/workspace/workspace_layout.h"
#include "widgets/shared/publish_dialog_parts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

QWidget *moderationRejectedColumn(const std::optional<QString> &errorMessage,
                                  const ModerationViolations &violations, int shownCount) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::sm);
    // The standard text stands in for an absent message; a message that is present but empty is
    // shown as it is.
    column->addWidget(wrappedLabel(
        errorMessage.value_or(QStringLiteral("内容审核未通过，请根据提示修改后重试。"))));
    for (const QString &line : violationSummaryLines(violations, shownCount)) {
        QLabel *label = wrappedLabel(line);
        label->setObjectName(QStringLiteral("violation"));
        column->addWidget(label);
    }
    // Takes up spare height, so the labels stay together at the top.
    column->addStretch(1);
    return content;
}

IssueJumpTarget issueJumpTargetOf(std::int64_t spectrumId,
                                  const protocol::PublishModerationViolation &violation) {
    IssueJumpTarget jump;
    jump.spectrumId = spectrumId;
    jump.nodeId = violation.nodeId;
    jump.problemContentId = violation.problemContentId;
    jump.field = violation.field;
    return jump;
}

void requestIssueJump(state::Container &container, const IssueJumpTarget &target) {
    container.notifier(issueJumpTargetProvider).set(target);
    container.notifier(tools::workspaceLayoutProvider).setLayout(tools::WorkspaceLayout::dual);
}

}  // namespace app
