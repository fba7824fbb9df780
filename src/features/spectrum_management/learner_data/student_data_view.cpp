/*
 * Turns the watched list of learning copies into one of four bodies: spinner, error view, notice
 * or scrolling card grid. The first refresh is queued by the constructor and later ones come from
 * the consumer; each compares what the provider holds with what is on screen and calls display()
 * only where the body has to change. A click on a card pushes the detail route with the copy's own
 * id, not the spectrum's.
 */
#include "features/spectrum_management/learner_data/student_data_view.h"

#include "features/spectrum_management/learner_data/student_data_state.h"
#include "features/spectrum_management/products/product_grid.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/app_routes.h"
#include "services/core/errors/error_text.h"
#include "shared/cards/spectrum_card.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/shown_body.h"

#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace spectrum_management {

namespace {

// The card fills its cell; it keeps its own width within it and stands in the middle.
QWidget *learningCopyCell(const std::shared_ptr<protocol::LearningSpectrum> &copy,
                          QWidget *context) {
    // The click handler outlives this call, so it holds the view through a QPointer and the id by
    // value, not the copy itself. The id is dereferenced unchecked: refresh() calls this just for
    // copies that have both a spectrum and an id.
    const QPointer<QWidget> from = context;
    const std::int64_t id = *copy->id;
    auto *cell = new QWidget();
    cell->setObjectName(QStringLiteral("learningCopyCell"));
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new cards::SpectrumCard(copy->spectrum, {}, false, [from, id] {
        if (router::Router *router = router::PageStack::routerOf(from))
            router->push(app::AppRoutes::studentDataDetailPath(id));
    }));
    return cell;
}

}  // namespace

StudentDataView::StudentDataView(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("StudentDataView"));
    body_ = new QStackedLayout(this);
    // The provider scope is the home's, reached once the view stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Makes view the one current body and forgets the grid, so a caller showing a grid must set grid_
// and shownList_ after this call, not before. The old view goes through deleteLater because the
// refresh may have been started from one of its own handlers; until then setCurrentWidget keeps it
// hidden.
void StudentDataView::display(Shown kind, QWidget *view) {
    if (view_)
        view_->deleteLater();
    view_ = view;
    shown_ = kind;
    grid_ = nullptr;
    shownList_ = nullptr;
    body_->addWidget(view);
    body_->setCurrentWidget(view);
}

void StudentDataView::refresh() {
    const auto &value = consumer_.watch(studentDataAccessesProvider);
    if (app::showPendingValue(
            value, value.hasData() && value.value(), shown_, Shown::error, Shown::loading,
            [this] { consumer_.container().invalidate(studentDataAccessesProvider); },
            [this](Shown kind, QWidget *view) { display(kind, view); }))
        return;
    const LearningSpectrumList &copies = *value.value();
    if (copies.isEmpty()) {
        if (shown_ != Shown::empty) {
            auto *notice = new ui::ToneLabel(QStringLiteral("暂无学习题谱"), ui::LabelTone::muted);
            notice->setAlignment(Qt::AlignCenter);
            display(Shown::empty, notice);
        }
        return;
    }
    if (shown_ == Shown::grid && shownList_ == &copies)
        return;
    QList<QWidget *> cells;
    // A copy without a spectrum or id becomes a null cell instead of being dropped, so the cell
    // list stays as long as the copy list and in its order.
    for (const auto &copy : copies)
        cells.push_back(copy && copy->spectrum && copy->id ? learningCopyCell(copy, this)
                                                           : nullptr);
    auto *content = new QWidget();
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    auto *grid = new CardGrid(cells);
    grid->setObjectName(QStringLiteral("learningCopyGrid"));
    column->addWidget(grid);
    column->addStretch(1);
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    display(Shown::grid, scroll);
    grid_ = grid;
    shownList_ = &copies;
}

}  // namespace spectrum_management
