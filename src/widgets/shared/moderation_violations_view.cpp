#include "widgets/shared/moderation_violations_view.h"

#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

namespace {

QLabel *wrappedLabel(const QString &text) {
    QLabel *label = ui::plainLabel(text);
    label->setWordWrap(true);
    return label;
}

}  // namespace

QWidget *moderationRejectedColumn(const std::optional<QString> &errorMessage,
                                  const ModerationViolations &violations, int shownCount) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::sm);
    column->addWidget(wrappedLabel(
        errorMessage.value_or(QStringLiteral("内容审核未通过，请根据提示修改后重试。"))));
    for (const QString &line : violationSummaryLines(violations, shownCount)) {
        QLabel *label = wrappedLabel(line);
        label->setObjectName(QStringLiteral("violation"));
        column->addWidget(label);
    }
    column->addStretch(1);
    return content;
}

}  // namespace app
