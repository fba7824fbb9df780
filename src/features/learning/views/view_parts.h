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
class BorderedBox : public QWidget {
public:
    static constexpr double radius = 8;
    enum class Clip { none, rounded };
    explicit BorderedBox(Clip clip = Clip::none, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Clip clip_;
};

// `content` in a box with inner spacing.
BorderedBox *borderedBox(QWidget *content, QWidget *parent = nullptr);

// The widget centred on a row of its own.
QWidget *centredRow(QWidget *widget, QWidget *parent = nullptr);

using LearningOperation = std::function<QCoro::Task<>(learner::LearningPageNotifier &notifier,
                                                      learner::LearningViewContextPtr context)>;

// Reads the learning page's notifier of the view's scope at this moment and runs the operation
// with the view as its context. The notifier reports its own failures; nothing is done with the
// result. Nothing happens outside a provider scope.
void runLearningOperation(QWidget *view, const LearningOperation &operation);

// A button that runs the operation when clicked.
void onPressRun(ui::Button *button, LearningOperation operation);

}  // namespace learning::detail
