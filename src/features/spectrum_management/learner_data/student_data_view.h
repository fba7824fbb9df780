#pragma once

// The data tab of a learner: a card for each spectrum they can learn, in the server's order;
// a card opens the learner's own statistics for it.

#include "lib/state_widgets/consumer.h"

#include <QWidget>

class QStackedLayout;

namespace spectrum_management {

class CardGrid;

class StudentDataView : public QWidget {
    Q_OBJECT

public:
    explicit StudentDataView(QWidget *parent = nullptr);

    // Null unless the grid shows.
    CardGrid *grid() const { return grid_; }

private:
    enum class Shown { none, loading, error, empty, grid };

    void refresh();
    void display(Shown kind, QWidget *view);

    state::Consumer consumer_;
    QStackedLayout *body_;
    Shown shown_ = Shown::none;
    QWidget *view_ = nullptr;
    CardGrid *grid_ = nullptr;
    // The list the grid was built from: a rebuild comes only with another list.
    const void *shownList_ = nullptr;
};

}  // namespace spectrum_management
