#pragma once

// What the learning operations need of the view that called them: whether it is still shown,
// and its toasts and dialogs. An operation asks mounted() again after every wait, and shows
// nothing once the view has gone.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace learner {

enum class LearningButtonStyle { primary, outline };

struct LearningDialogButton {
    QString label;
    LearningButtonStyle style = LearningButtonStyle::primary;

    friend bool operator==(const LearningDialogButton &, const LearningDialogButton &) = default;
};

struct LearningDialog {
    QString title;
    QString message;
    QList<LearningDialogButton> buttons;  // in order, the main one last
    bool closesOnTapOutside = true;

    friend bool operator==(const LearningDialog &, const LearningDialog &) = default;
};

class LearningViewContext {
public:
    virtual ~LearningViewContext() = default;
    virtual bool mounted() const = 0;
    virtual void showToast(const QString &title, const QString &description) = 0;
    // The index of the button pressed; none when the dialog closed otherwise.
    virtual QCoro::Task<std::optional<int>> showDialog(LearningDialog dialog) = 0;
};

using LearningViewContextPtr = std::shared_ptr<LearningViewContext>;

}  // namespace learner
