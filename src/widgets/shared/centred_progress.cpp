/*
 * Centres a spinner in a new, parentless holder by equal stretches above and below it; the caller
 * takes ownership.
 */
#include "widgets/shared/centred_progress.h"

#include "lib/ui/progress.h"

#include <QVBoxLayout>

namespace app {

QWidget *centredProgress() {
    auto *holder = new QWidget();
    auto *layout = new QVBoxLayout(holder);
    layout->addStretch(1);
    layout->addWidget(new ui::CircularProgress(), 0, Qt::AlignCenter);
    layout->addStretch(1);
    return holder;
}

}  // namespace app
