/*
 * Shows toasts and dialogs on behalf of a widget that can disappear while a learning operation is
 * running. Each request first checks the guarded pointer and the page stack, and is dropped if the
 * view has gone. A dialog's answer is the index of the pressed button in the request's list, or
 * none when it closes without a choice.
 */
#include "features/learning/widget_learning_view_context.h"

#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>

namespace learning {
namespace {

ui::ButtonVariant variantOf(learner::LearningButtonStyle style) {
    switch (style) {
    case learner::LearningButtonStyle::outline:
        return ui::ButtonVariant::outline;
    case learner::LearningButtonStyle::primary:
        return ui::ButtonVariant::primary;
    }
    return ui::ButtonVariant::primary;
}

}  // namespace

bool WidgetLearningViewContext::mounted() const {
    // The pointer is tested first, so isMounted() is not called with null.
    return view_ && router::PageStack::isMounted(view_.data());
}

void WidgetLearningViewContext::showToast(const QString &title, const QString &description) {
    if (mounted())
        app::showThemedToast(view_.data(), title, description);
}

QCoro::Task<std::optional<int>>
WidgetLearningViewContext::showDialog(learner::LearningDialog dialog) {
    if (!mounted())
        co_return std::nullopt;
    // Named, not a temporary of the co_await expression, which GCC may destroy twice.
    const app::DialogBuilder builder = [dialog](QWidget *window) -> ui::Overlay * {
        QLabel *message = ui::plainLabel(dialog.message);
        message->setWordWrap(true);
        auto *shown = new ui::Dialog(window, dialog.title, message, dialog.closesOnTapOutside);
        shown->setObjectName(QString::fromLatin1(dialogName));
        // The index serves as the action's result: with the buttons Cancel and Continue, pressing
        // Continue answers 1.
        for (int index = 0; index < dialog.buttons.size(); ++index)
            shown->addAction(dialog.buttons[index].label, variantOf(dialog.buttons[index].style),
                             index);
        return shown;
    };
    const QVariant chosen = co_await app::showAppDialog(view_.data(), builder);
    // Tested before toInt(), which turns an invalid variant into 0 and would look like the first
    // button.
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toInt();
}

}  // namespace learning
