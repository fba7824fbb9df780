#include "widgets/shared/shown_body.h"

#include "services/core/errors/error_text.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"

#include <QBoxLayout>

namespace app {

QWidget *asyncErrorView(const std::exception_ptr &error, const QString &stack) {
    return new OnErrorWidget(errorText(error), stack);
}

QWidget *asyncProgressView() {
    return centredProgress();
}

void addBodyView(QWidget *holder, QWidget *view, int stretch) {
    if (auto *box = qobject_cast<QBoxLayout *>(holder->layout()))
        box->addWidget(view, stretch);
    else
        holder->layout()->addWidget(view);
}

}  // namespace app
