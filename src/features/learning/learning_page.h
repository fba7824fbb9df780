#pragma once

// The learning page of one learning copy ("/learning/:accessId"): a spinner while the page's
// state loads, the error view when it fails, then the mode choice until a node is open and the
// open node after. It also opens "提示" for every new failure message of the page's operations,
// whichever view shows, so that a mode start that fails does not pass in silence.

#include "lib/state_widgets/consumer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace learning {

class LearningContentView;
class ModeSelectionView;

class LearningPage : public QWidget {
    Q_OBJECT

public:
    explicit LearningPage(QWidget *parent = nullptr);

    // What shows now: the spinner, the error view or one of the two views.
    QWidget *shown() const { return shown_; }
    ModeSelectionView *modeSelection() const;
    LearningContentView *contentView() const;

private:
    enum class Shown { nothing, loading, error, modes, content };

    void refresh();
    void display(Shown kind, QWidget *view);
    void listenForErrors();
    void showErrorLater(const QString &message);
    // The failure's message under a header with the way back, and "重试".
    QWidget *buildErrorView(const QString &message);

    state::Consumer consumer_;
    QPointer<QWidget> shown_;
    Shown shownKind_ = Shown::nothing;
    bool listening_ = false;
};

}  // namespace learning
