#pragma once

// The learning operations' view context over a widget of the learning page: shown while the
// widget lives and its page is still in the page stack; dialogs and toasts on its window.

#include "services/learner/learning_view_context.h"

#include <QPointer>
#include <QWidget>

namespace learning {

class WidgetLearningViewContext : public learner::LearningViewContext {
public:
    explicit WidgetLearningViewContext(QWidget *view)
        : view_(view) {}

    bool mounted() const override;
    void showToast(const QString &title, const QString &description) override;
    // Nothing is shown for a view that has gone: none at once.
    QCoro::Task<std::optional<int>> showDialog(learner::LearningDialog dialog) override;

    // The name of the dialogs it opens, for finding them among the window's overlays.
    static constexpr const char *dialogName = "LearningDialog";

private:
    QPointer<QWidget> view_;
};

}  // namespace learning
