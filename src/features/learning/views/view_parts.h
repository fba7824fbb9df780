#pragma once

// Small pieces the learning page's views share: the bordered box, a centred row, and the press
// that hands work to the page's notifier.

#include "services/learner/learning_page_notifier.h"

#include <QWidget>

#include <functional>

namespace ui {
class Button;
}

namespace learning::detail {

// A box with the theme's border, rounded, optionally cutting what it holds to its inside.
class RoundedBox : public QWidget {
public:
    static constexpr double radius = 8;
    enum class Clip { none, rounded };
    explicit RoundedBox(Clip clip = Clip::none, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Clip clip_;
};

// `content` in a box with inner spacing.
RoundedBox *roundedBox(QWidget *content, QWidget *parent = nullptr);

// The widget centred on a row of its own.
QWidget *centredRow(QWidget *widget, QWidget *parent = nullptr);

// Before `leaving` hides or goes: a focus inside it moves to `keeper` rather than along the focus
// chain, which would light the keyboard focus ring on the next control after a mouse press.
void keepFocus(QWidget *leaving, QWidget *keeper);

using LearningOperation = std::function<QCoro::Task<>(learner::LearningPageNotifier &notifier,
                                                      learner::LearningViewContextPtr context)>;

// Reads the learning page's notifier of the pressed control's scope at this moment and runs the
// operation with the view around the control (the content view or the mode choice) as its
// context. The notifier reports its own failures; nothing is done with the result. Nothing
// happens outside a provider scope.
void runLearningOperation(QWidget *pressed, const LearningOperation &operation);

// A button that runs the operation when clicked.
void onPressRun(ui::Button *button, LearningOperation operation);

}  // namespace learning::detail
