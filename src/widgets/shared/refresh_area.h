#pragma once

// The desktop's pull-to-refresh around a scrolling view: F5, or pulling past the top by the
// wheel or by dragging 80 px, runs the refresh with a spinner above the view until it ends. A
// pull while a refresh runs does nothing.

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;

namespace ui {
class CircularProgress;
}

namespace app {

class RefreshArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int pullDistance = 80;

    RefreshArea(QAbstractScrollArea *view, std::function<QCoro::Task<>()> onRefresh,
                QWidget *parent = nullptr);

    QAbstractScrollArea *view() const { return view_; }
    bool refreshing() const { return refreshing_; }
    // The pull gathered so far at the top, in pixels.
    int pulled() const { return pulled_; }
    // Runs the refresh unless one runs already.
    void refresh();

signals:
    void refreshFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool atTop() const;
    void pull(int pixels);
    QCoro::Task<> run();

    QAbstractScrollArea *view_;
    std::function<QCoro::Task<>()> onRefresh_;
    ui::CircularProgress *spinner_;
    bool refreshing_ = false;
    int pulled_ = 0;
    // The drag's last point while the left button is held at the top, else none.
    std::optional<int> dragY_;
};

}  // namespace app
