/*
 * Shows one row per learner or per product with the state of its seat, and lets seats be granted,
 * revoked and recharged singly or in batches. A list loads its accesses and fee quotes in a
 * coroutine, turns them into sorted rows, and hands these to a scrolling view that makes widgets
 * just for the rows in sight. Clicks change the dialog's controller or call its seat operations;
 * the resulting state comes back through setDialogState and is drawn again. Because a reload may
 * delete a list during a wait, coroutines hold guarded pointers and copies of rows.
 */
#include "shared/seats/seat_lists.h"

#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "lib/ui/toggles.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/core/user_display_name.h"
#include "shared/seats/seat_grant_dialog.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/centred_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace seats {

// Access is tested first, so a paid seat that is still open counts as granted. Without access but
// with the fee paid the seat is cancelled, which the batch counts treat as free to restore. No
// record at all gives none.
SeatState seatStateOf(const protocol::ViewerSpectrumAccess *access) {
    if (access && access->hasAccess)
        return SeatState::granted;
    if (access && access->seatFeePaid)
        return SeatState::cancelled;
    return SeatState::none;
}

// The switch has no default, so a compiler can warn when a state is added without a label; none
// falls through to the return below.
QString seatLabel(SeatState state) {
    switch (state) {
    case SeatState::granted:
        return QStringLiteral("已授予");
    case SeatState::cancelled:
        return QStringLiteral("已取消");
    case SeatState::none:
        break;
    }
    return QStringLiteral("未授予");
}

namespace detail {

namespace {

// Lower ranks come first in the list: granted, then cancelled, then the seats not granted.
int seatRank(SeatState state) {
    switch (state) {
    case SeatState::granted:
        return 0;
    case SeatState::cancelled:
        return 1;
    case SeatState::none:
        break;
    }
    return 2;
}

// Sorts by seat rank, then by name. Rows B (none), C (granted) and A (granted) have ranks 2, 0, 0
// and come out as A, C, B. Rows equal in both keep the order they came in, since the sort is
// stable.
void sortRows(QList<SeatRow> &rows) {
    // Positions are sorted rather than the rows, whose copies carry several shared records.
    std::vector<int> ranks(rows.size());
    std::vector<int> order(rows.size());
    for (qsizetype index = 0; index < rows.size(); ++index) {
        ranks[index] = seatRank(rows.at(index).seat());
        order[index] = int(index);
    }
    std::stable_sort(order.begin(), order.end(), [&](int left, int right) {
        if (ranks[left] != ranks[right])
            return ranks[left] < ranks[right];
        // QString's order is the order of UTF-16 code units.
        return rows.at(left).sortName < rows.at(right).sortName;
    });
    // The comparison reads the names from rows, so the rows may be moved out once the sort is over
    // and not before. Each index occurs once in order, hence no row is moved twice.
    QList<SeatRow> sorted;
    sorted.reserve(rows.size());
    for (int index : order)
        sorted << std::move(rows[index]);
    rows = std::move(sorted);
}

// The text that stands for a row in the kept order and in the index of selectedRows, which looks
// ids up in these same formats. A change to one format must be made in both places. A row with
// neither id gives an empty key.
QString keyOf(const SeatRow &row) {
    if (row.viewerId)
        return row.viewerId->toString(QUuid::WithoutBraces);
    if (row.productId)
        return QString::number(*row.productId);
    return {};
}

// Rows the order already places keep their places; new ones follow in their own order, and
// join it.
void keepOrder(QList<SeatRow> &rows, QStringList &order) {
    // The length is taken before anything is appended, so it serves as a place behind every known
    // key. With the order A, B, C and loaded rows C, D, A the places are 2, 3, 0: the rows become
    // A, C, D and the order A, B, C, D. B keeps its place though it has no row now.
    const qsizetype known = order.size();
    std::vector<qsizetype> places(rows.size());
    std::vector<int> positions(rows.size());
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const qsizetype place = order.indexOf(keyOf(rows.at(index)));
        places[index] = place < 0 ? known : place;
        positions[index] = int(index);
    }
    // Several new rows share the place known; a stable sort leaves them as sortRows arranged them.
    std::stable_sort(positions.begin(), positions.end(),
                     [&](int left, int right) { return places[left] < places[right]; });
    QList<SeatRow> kept;
    kept.reserve(rows.size());
    for (int index : positions) {
        if (places[index] == known)
            order << keyOf(rows.at(index));
        kept << std::move(rows[index]);
    }
    rows = std::move(kept);
}

// The pointer turns null when the dialog is deleted, while isLive also covers one that still
// exists but is closed. Coroutines ask this again after a wait, since either may have happened
// meanwhile.
bool liveDialog(const QPointer<SeatGrantDialog> &dialog) {
    return dialog && dialog->isLive();
}

// Title and text are taken by value because they must outlast the caller's expressions while the
// coroutine waits.
QCoro::Task<bool> confirm(QPointer<SeatGrantDialog> dialog, QString title, QString text) {
    if (!liveDialog(dialog))
        co_return false;
    const QVariant answer =
        co_await app::showAppDialog(dialog, [title, text](QWidget *window) -> ui::Overlay * {
            auto *body = ui::plainLabel(text);
            body->setWordWrap(true);
            auto *confirmation = new ui::Dialog(window, title, body);
            confirmation->setObjectName(QStringLiteral("seatBatchConfirmation"));
            confirmation->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
            confirmation->addAction(QStringLiteral("确认"), ui::ButtonVariant::primary, true);
            return confirmation;
        });
    // Any answer other than true counts as a refusal. The dialog may have closed during the
    // question, so callers check it again before acting.
    co_return answer == QVariant(true);
}

// The ids of one seat call from a row and the dialog's state; none when one is missing.
struct SeatIds {
    std::int64_t productId = 0;
    QUuid viewerId;
};
// The fixed side comes from the dialog's state and the other from the row: with a fixed product
// the row gives the learner, with a fixed learner it gives the product. The row buttons are
// enabled by this same test, so an enabled button has both ids.
std::optional<SeatIds> idsOf(bool bankFixed, const SeatRow &row,
                             const SeatGrantDialogState &state) {
    if (bankFixed) {
        if (!row.viewerId || !state.selectedBankId())
            return std::nullopt;
        return SeatIds{*state.selectedBankId(), *row.viewerId};
    }
    if (!row.productId || !state.selectedViewerId())
        return std::nullopt;
    return SeatIds{*row.productId, *state.selectedViewerId()};
}

// Row actions run on the dialog: a reload replaces the list, which must not end them.
QCoro::Task<> grantFromRow(QPointer<SeatGrantDialog> dialog, bool bankFixed, SeatRow row) {
    if (!liveDialog(dialog))
        co_return;
    const std::optional<SeatIds> ids = idsOf(bankFixed, row, dialog->dialogState());
    if (!ids)
        co_return;
    // With a fixed learner the product differs from row to row, so the state is told which one is
    // being worked on before the grant starts. With a fixed product it is the selected one
    // already.
    if (!bankFixed)
        dialog->controller().setSelectedBankId(ids->productId);
    co_await dialog->grantSeat(ids->productId, ids->viewerId);
    // Reloaded whatever the answer: a refusal may still have changed the seat.
    if (liveDialog(dialog))
        dialog->controller().incrementRefreshSeed();
}

QCoro::Task<> revokeFromRow(QPointer<SeatGrantDialog> dialog, bool bankFixed, SeatRow row) {
    if (!liveDialog(dialog))
        co_return;
    // When an id is missing nothing is called and the coroutine simply ends.
    if (const std::optional<SeatIds> ids = idsOf(bankFixed, row, dialog->dialogState()))
        co_await dialog->submitRevoke(ids->productId, ids->viewerId);
}

QCoro::Task<> rechargeFromRow(QPointer<SeatGrantDialog> dialog, bool bankFixed, SeatRow row) {
    if (!liveDialog(dialog))
        co_return;
    if (const std::optional<SeatIds> ids = idsOf(bankFixed, row, dialog->dialogState()))
        co_await dialog->rechargeEnergy(ids->productId, ids->viewerId);
}

// Starts a task whose result nobody waits for; the empty callback is tied to the owner's lifetime.
void runOn(QObject *owner, QCoro::Task<> task) {
    QCoro::connect(std::move(task), owner, [] {});
}

}  // namespace

// Joins learners with their accesses through an index by viewer, so that the accesses need not be
// searched for every learner. If two accesses name the same viewer, the later one wins. The single
// fee is the product's and is copied to every row.
QList<SeatRow> bankFixedRows(const QList<std::shared_ptr<protocol::Contact>> &learners,
                             const QList<AccessPtr> &accesses, std::optional<int> fee) {
    QHash<QUuid, AccessPtr> index;
    index.reserve(accesses.size());
    // Records with a null viewer are left out, as they belong to no learner.
    for (const AccessPtr &access : accesses)
        if (access && !access->viewerId.isNull())
            index.insert(access->viewerId, access);
    QList<SeatRow> rows;
    rows.reserve(learners.size());
    for (const auto &contact : learners) {
        if (!contact)
            continue;
        // A contact without a viewer id still gets a row, but one with no key and no access: it
        // shows as not granted, and its tick box and button are disabled.
        SeatRow row;
        const auto &user = contact->contacted;
        if (user && user->viewerId) {
            row.viewerId = user->viewerId;
            row.access = index.value(*user->viewerId);
        }
        row.title = app::resolvePublicUserDisplayName(user);
        // Sorting goes by the plain user name, not by the resolved title. Without a user name the
        // sort name is left as it was made.
        if (user && user->userProfile && user->userProfile->userName)
            row.sortName = *user->userProfile->userName;
        row.fee = fee;
        row.contact = contact;
        rows << row;
    }
    sortRows(rows);
    return rows;
}

// The counterpart with a fixed learner: accesses are indexed by product, and each product takes
// its own fee from the map. Products without an id stay in the list as rows that cannot be acted
// on.
QList<SeatRow> viewerFixedRows(const QList<std::shared_ptr<protocol::SpectrumProduct>> &products,
                               const QList<AccessPtr> &accesses,
                               const QMap<std::int64_t, int> &fees) {
    QHash<std::int64_t, AccessPtr> index;
    for (const AccessPtr &access : accesses)
        if (access)
            index.insert(access->spectrumProductId, access);
    QList<SeatRow> rows;
    for (const auto &product : products) {
        if (!product)
            continue;
        SeatRow row;
        row.productId = product->id;
        if (product->id) {
            row.access = index.value(*product->id);
            // Presence is asked first because value() gives 0 for a missing key, and a product
            // without a quote would then be shown as costing 0 points.
            if (fees.contains(*product->id))
                row.fee = fees.value(*product->id);
        }
        row.title = productDisplayName(product.get());
        if (product->spectrum)
            row.sortName = product->spectrum->spectrumName;
        rows << row;
    }
    sortRows(rows);
    return rows;
}

// Charged 3, free 1 and an expected charge of 90 with a fixed product give "将开通 3 人（扣费）与 1
// 人（不扣费）。" and a second line with 90 积分. Without an expected charge the second line is left out; a
// charge of 0 is still written.
QString batchGrantText(bool bankFixed, int charged, int free,
                       std::optional<std::int64_t> expectedCharge) {
    const QString unit = bankFixed ? QStringLiteral(" 人") : QStringLiteral(" 个题谱");
    QString text = QStringLiteral("将开通 ") + QString::number(charged) + unit +
                   QStringLiteral("（扣费）与 ") + QString::number(free) + unit +
                   QStringLiteral("（不扣费）。");
    if (expectedCharge)
        text += QStringLiteral("\n预计扣费：") + QString::number(*expectedCharge) +
                QStringLiteral(" 积分。");
    return text;
}

QString batchRevokeText(bool bankFixed, int count) {
    return QStringLiteral("将取消 ") + QString::number(count) +
           (bankFixed ? QStringLiteral(" 人的席位，确认继续？")
                      : QStringLiteral(" 个题谱的席位，确认继续？"));
}

// ---- SeatRowWidget ---------------------------------------------------------------------------

class SeatRowWidget : public QWidget {
public:
    // Lays out the fixed parts once: tick box, two lines of text and a trailing place for buttons
    // or a spinner. The contents come from present(), which has to be called before the row means
    // anything; until then there is no key and a click on the box does nothing.
    SeatRowWidget(bool bankFixed, QPointer<SeatGrantDialog> dialog, QWidget *parent)
        : QWidget(parent)
        , bankFixed_(bankFixed)
        , dialog_(std::move(dialog))
        , check_(new ui::CheckBox())
        , title_(new ui::ElidedLabel({}))
        , subtitle_(new ui::ToneLabel({}, ui::LabelTone::muted))
        , trailing_(new QWidget()) {
        setObjectName(QStringLiteral("seatRow"));
        check_->setObjectName(QStringLiteral("seatCheck"));
        title_->setObjectName(QStringLiteral("seatTitle"));
        subtitle_->setObjectName(QStringLiteral("seatSubtitle"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(8);
        row->addWidget(check_);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        trailing_->setMaximumWidth(170);
        trailingRow_ = new QHBoxLayout(trailing_);
        trailingRow_->setContentsMargins(0, 0, 0, 0);
        trailingRow_->setSpacing(6);
        row->addWidget(trailing_, 0, Qt::AlignRight | Qt::AlignVCenter);
        // The signal clicked comes from the user and not from setChecked, so present() can set the
        // tick from the state without sending the change back to the controller.
        connect(check_, &QAbstractButton::clicked, this, [this](bool checked) {
            if (!dialog_ || !row_.hasKey())
                return;
            if (bankFixed_)
                dialog_->controller().toggleViewerSelection(*row_.viewerId, checked);
            else
                dialog_->controller().toggleBankSelection(*row_.productId, checked);
        });
    }

    // Brings the row up to date with a row record and the dialog's state. Texts and tick are set
    // on each call, but the trailing widgets are rebuilt just when something they depend on has
    // changed, so that ticking a box leaves the buttons alone.
    void present(const SeatRow &row, const SeatGrantDialogState &state) {
        // Title and fee are not compared, since no button depends on them. The buttons read row_
        // when clicked, so storing the new row is enough for them.
        const bool sameRow = row_.contact == row.contact && row_.productId == row.productId &&
                             row_.viewerId == row.viewerId && row_.access == row.access;
        row_ = row;
        // hasKey is asked before the id is dereferenced, as a row may have none.
        const bool selected =
            row.hasKey() && (bankFixed_ ? state.selectedViewerIds().contains(*row.viewerId)
                                        : state.selectedBankIds().contains(*row.productId));
        check_->setEnabled(row.hasKey());
        check_->setCheckable(true);
        check_->setChecked(selected);
        title_->setFullText(row.title);
        QString subtitle = seatLabel(row.seat());
        if (row.fee)
            subtitle += QStringLiteral(" · ") + QString::number(*row.fee) + QStringLiteral(" 积分");
        subtitle_->setText(subtitle);
        const bool enabled = idsOf(bankFixed_, row, state).has_value();
        // 0 is the spinner, 1 the two buttons of a granted seat, 2 the single button that opens or
        // restores one. Submitting belongs to the whole dialog, so while one operation runs all
        // rows in view show the spinner.
        const int kind = state.submitting() ? 0 : row.seat() == SeatState::granted ? 1 : 2;
        if (sameRow && kind == trailingKind_ && enabled == trailingEnabled_)
            return;
        // The spinner takes the buttons' place as wide as they were: a press there, such as a
        // double click's second, stays off the row.
        const bool laidButtons = trailingKind_ > 0 && trailing_->isVisible();
        // Buttons laid out 140 wide leave a spinner place at least 140 wide. The cap keeps the
        // minimum from exceeding the maximum set in the constructor. In the other cases the
        // minimum goes back to 0 and the contents decide.
        trailing_->setMinimumWidth(
            kind == 0 && laidButtons ? std::min(trailing_->width(), trailing_->maximumWidth()) : 0);
        trailingKind_ = kind;
        trailingEnabled_ = enabled;
        // The stretch is taken out here too; it has no widget, and deleting null does nothing.
        while (QLayoutItem *item = trailingRow_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        trailingRow_->addStretch(1);
        if (kind == 0) {
            auto *spinner = new ui::CircularProgress(18);
            spinner->setObjectName(QStringLiteral("seatSpinner"));
            trailingRow_->addWidget(spinner);
            return;
        }
        // The three row actions share one signature, which lets this helper build any of the
        // buttons.
        const auto button = [&](const QString &text, ui::ButtonVariant variant, auto action) {
            auto *pressed = new ui::Button(text, variant);
            pressed->setButtonSize(ui::ButtonSize::small);
            app::ignoreSecondClickOfDoubleClick(pressed);
            pressed->setEnabled(enabled);
            // The action receives the row by value, so it keeps its ids even if this widget is
            // deleted while the operation runs.
            connect(pressed, &QAbstractButton::clicked, this,
                    [this, action] { runOn(dialog_, action(dialog_, bankFixed_, row_)); });
            trailingRow_->addWidget(pressed);
        };
        if (kind == 1) {
            button(QStringLiteral("充值能量"), ui::ButtonVariant::outline, rechargeFromRow);
            button(QStringLiteral("取消席位"), ui::ButtonVariant::outline, revokeFromRow);
        } else {
            button(row.seat() == SeatState::cancelled ? QStringLiteral("恢复席位")
                                                      : QStringLiteral("开通席位"),
                   ui::ButtonVariant::primary, grantFromRow);
        }
    }

    const SeatRow &row() const { return row_; }
    ui::CheckBox *check() const { return check_; }
    QList<ui::Button *> buttons() const { return trailing_->findChildren<ui::Button *>(); }

protected:
    // The row opens on a release whose press it took itself; a press in the buttons' place
    // (on the spinner that replaced them, or between them) is not the row's.
    void mousePressEvent(QMouseEvent *event) override {
        event->accept();
        // The press is judged by where it lands now, because the trailing place may hold other
        // widgets by the time of the release.
        pressedOnRow_ = event->button() == Qt::LeftButton &&
                        !trailing_->geometry().contains(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        QWidget::mouseReleaseEvent(event);
        // The flag is cleared on every release, whatever follows, so that one press cannot open
        // the row twice. Dragging off the row before letting go cancels the opening, and rows with
        // a fixed learner open nothing.
        const bool pressed = std::exchange(pressedOnRow_, false);
        if (pressed && bankFixed_ && dialog_ && row_.contact && event->button() == Qt::LeftButton &&
            rect().contains(event->position().toPoint()))
            runOn(dialog_, dialog_->showViewerDetail(row_.contact));
    }

private:
    bool bankFixed_;
    QPointer<SeatGrantDialog> dialog_;
    SeatRow row_;
    ui::CheckBox *check_;
    ui::ElidedLabel *title_;
    QLabel *subtitle_;
    QWidget *trailing_;
    QHBoxLayout *trailingRow_;
    // No real kind is -1, so the first present() gets past the early return and builds the
    // trailing widgets.
    int trailingKind_ = -1;
    bool trailingEnabled_ = false;
    bool pressedOnRow_ = false;
};

// ---- SeatRowsView ----------------------------------------------------------------------------

SeatRowsView::SeatRowsView(bool bankFixed, SeatGrantDialog *dialog, QWidget *parent)
    : QAbstractScrollArea(parent)
    , bankFixed_(bankFixed)
    , dialog_(dialog) {
    setObjectName(QStringLiteral("seatRows"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowHeight / 2);
}

SeatRowsView::~SeatRowsView() = default;

// Widgets are stored by position, and a position may now mean another row, so all of them are
// deleted and those in view made anew. Deleting them before layoutRows also keeps positions beyond
// a shorter list from being looked up.
void SeatRowsView::setRows(QList<SeatRow> rows) {
    rows_ = std::move(rows);
    for (SeatRowWidget *widget : std::as_const(shownRows_))
        delete widget;
    shownRows_.clear();
    layoutRows();
}

// Updates the widgets that exist and stores the state for those that scrolling will make later.
// The lookup by position holds because setRows drops the old widgets whenever the rows change.
void SeatRowsView::setDialogState(const SeatGrantDialogState &state) {
    state_ = state;
    for (auto it = shownRows_.cbegin(); it != shownRows_.cend(); ++it)
        it.value()->present(rows_.at(it.key()), state_);
}

// The positions are sorted so that the widgets come back from top to bottom.
QList<QWidget *> SeatRowsView::rowWidgets() const {
    QList<int> positions = shownRows_.keys();
    std::sort(positions.begin(), positions.end());
    QList<QWidget *> widgets;
    for (int position : positions)
        widgets << shownRows_.value(position);
    return widgets;
}

void SeatRowsView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

// The base class is not called: rows are placed from the scroll bar's value, so nothing needs to
// be shifted by the given distance.
void SeatRowsView::scrollContentsBy(int, int) {
    layoutRows();
}

// Keeps widgets for the rows in view and for no others, so a long list costs about as much as a
// short one. Making, moving and removing them all happens here, after new rows, a resize or a
// scroll.
void SeatRowsView::layoutRows() {
    const int viewHeight = viewport()->height();
    const int total = int(rows_.size()) * rowHeight;
    // The range is set before the value is read: when the list shrinks or the view grows, the
    // scroll bar pulls its value back into the range. That may call this method again through
    // scrollContentsBy, and the inner call finishes first.
    verticalScrollBar()->setRange(0, std::max(0, total - viewHeight));
    verticalScrollBar()->setPageStep(viewHeight);
    const int top = verticalScrollBar()->value();
    // If rows were 50 high, a top of 120 and a view of 200 would give rows 2 to 6, both cut off in
    // part. With no rows last is -1 and the loop below does not run.
    const int first = std::max(0, top / rowHeight);
    const int last = std::min(int(rows_.size()) - 1, (top + viewHeight) / rowHeight);
    // Rows that left the view go; those in view are made once and moved.
    for (auto it = shownRows_.begin(); it != shownRows_.end();) {
        if (it.key() < first || it.key() > last) {
            delete it.value();
            it = shownRows_.erase(it);
        } else {
            ++it;
        }
    }
    for (int position = first; position <= last; ++position) {
        // The lookup adds a null entry for a position without a widget, and the reference lets the
        // new widget be stored straight into it.
        SeatRowWidget *&widget = shownRows_[position];
        if (!widget) {
            widget = new SeatRowWidget(bankFixed_, dialog_, viewport());
            widget->present(rows_.at(position), state_);
            widget->show();
        }
        widget->setGeometry(0, position * rowHeight - top, viewport()->width(), rowHeight);
    }
}

// ---- SeatListBase ----------------------------------------------------------------------------

SeatListBase::SeatListBase(bool bankFixed, SeatGrantDialog *dialog, QString identity)
    : dialog_(dialog)
    , bankFixed_(bankFixed)
    , identity_(std::move(identity))
    , state_(dialog ? dialog->dialogState() : SeatGrantDialogState())
    , stack_(new QStackedLayout(this)) {
    // The loading view stands from the start, so there is something to show until the subclass's
    // load ends.
    setObjectName(identity_);
    showMessage(QStringLiteral("loading"), app::centredProgress());
}

SeatListBase::~SeatListBase() = default;

// Callers get a reference in every case, so an empty list that outlives the call stands in while
// no rows are shown.
const QList<SeatRow> &SeatListBase::rows() const {
    static const QList<SeatRow> none;
    return rowsView_ ? rowsView_->rows() : none;
}

// Loads the rows and then shows either them or the error. The subclasses call it last in their
// constructors, and the zero timer puts the call to load() off until the event loop runs again. If
// the list is deleted before that, the timer does not fire.
void SeatListBase::start() {
    // Started once the subclass is complete.
    QTimer::singleShot(0, this, [this] {
        QPointer<SeatListBase> self(this);
        // The list goes in as a parameter and not as a capture: parameters live in the coroutine,
        // while captures would end with the lambda, which is gone when the timer's function
        // returns.
        auto loading = [](QPointer<SeatListBase> list) -> QCoro::Task<> {
            QList<SeatRow> rows;
            std::exception_ptr failure;
            try {
                rows = co_await list->load();
            } catch (...) {
                failure = std::current_exception();
            }
            // The exception is kept aside so that this check stands before both outcomes; a list
            // deleted during the load can show neither rows nor an error.
            if (!list)
                co_return;
            if (failure) {
                auto *text = new ui::ToneLabel(QStringLiteral("加载席位状态失败：") +
                                                   app::errorText(failure),
                                               ui::LabelTone::destructive);
                text->setObjectName(QStringLiteral("seatLoadError"));
                text->setWordWrap(true);
                text->setAlignment(Qt::AlignCenter);
                list->showMessage(QStringLiteral("error"), text);
                co_return;
            }
            list->showRows(std::move(rows));
        };
        runOn(this, loading(self));
    });
}

// Swaps the single visible view. The old one goes by deleteLater, so that an event it is still
// handling can end first.
void SeatListBase::showMessage(const QString &kind, QWidget *view) {
    if (view_)
        view_->deleteLater();
    view_ = view;
    shown_ = kind;
    stack_->addWidget(view);
    stack_->setCurrentWidget(view);
}

void SeatListBase::showRows(QList<SeatRow> rows) {
    // These pointers lead into the view that showMessage is about to replace. Set to null, they
    // keep setDialogState and updateControls away from it, also when the new list is empty and
    // none of the controls is made.
    rowsView_ = nullptr;
    feeText_ = nullptr;
    selectAll_ = batchGrant_ = batchRevoke_ = nullptr;
    if (rows.isEmpty()) {
        auto *alert = new ui::Alert(ui::IconKind::info,
                                    bankFixed_ ? QStringLiteral("暂无用户联系人")
                                               : QStringLiteral("暂无已发布题谱"),
                                    QString());
        alert->setObjectName(QStringLiteral("seatRowsEmpty"));
        auto *holder = new QWidget();
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(alert);
        column->addStretch(1);
        showMessage(QStringLiteral("empty"), holder);
        return;
    }
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The text is asked for after load() has stored the quoted fee, so the product's notice can
    // name it.
    auto *notice = new ui::Alert(ui::IconKind::info, QStringLiteral("席位费用说明"), feeNotice());
    notice->setObjectName(QStringLiteral("seatFeeNotice"));
    feeText_ = qobject_cast<QLabel *>(notice->body());
    column->addWidget(notice);
    auto *buttons = new QWidget();
    auto *flow = new ui::FlowLayout(buttons, 8);
    selectAll_ = new ui::Button(QStringLiteral("全选"), ui::ButtonVariant::outline);
    selectAll_->setObjectName(QStringLiteral("seatSelectAll"));
    batchGrant_ = new ui::Button(QStringLiteral("批量开通"), ui::ButtonVariant::primary);
    batchGrant_->setObjectName(QStringLiteral("seatBatchGrant"));
    batchRevoke_ = new ui::Button(QStringLiteral("批量取消"), ui::ButtonVariant::outline);
    batchRevoke_->setObjectName(QStringLiteral("seatBatchRevoke"));
    for (ui::Button *button : {selectAll_, batchGrant_, batchRevoke_}) {
        button->setButtonSize(ui::ButtonSize::small);
        app::ignoreSecondClickOfDoubleClick(button);
        flow->addWidget(button);
    }
    connect(selectAll_, &QAbstractButton::clicked, this, [this] { runOn(this, toggleAll()); });
    connect(batchGrant_, &QAbstractButton::clicked, this, [this] { runOn(this, batchGrant()); });
    connect(batchRevoke_, &QAbstractButton::clicked, this, [this] { runOn(this, batchRevoke()); });
    column->addWidget(buttons);
    // The rows arrive sorted by seat and name; the order kept in the dialog then overrides this
    // for keys it already knows. A seat just granted therefore stays where it was instead of
    // jumping to the top.
    if (dialog_)
        keepOrder(rows, dialog_->rowOrder());
    rowsView_ = new SeatRowsView(bankFixed_, dialog_);
    // The state goes in before the rows, since setRows may make widgets at once and these draw
    // their ticks and buttons from it.
    rowsView_->setDialogState(state_);
    rowsView_->setRows(std::move(rows));
    column->addWidget(rowsView_, 1);
    showMessage(QStringLiteral("rows"), content);
    updateControls();
}

// The state is stored even while the list loads, so showRows starts from the latest one.
void SeatListBase::setDialogState(const SeatGrantDialogState &state) {
    state_ = state;
    if (rowsView_)
        rowsView_->setDialogState(state_);
    updateControls();
}

void SeatListBase::updateControls() {
    // The three buttons are made and dropped together, so testing one is enough.
    if (!selectAll_)
        return;
    selectAll_->setText(allSelected() ? QStringLiteral("清空选择") : QStringLiteral("全选"));
    // Counts the ids in the selection, whether or not a loaded row has them; the batch methods
    // then pick out the rows that fit.
    const bool any =
        bankFixed_ ? !state_.selectedViewerIds().isEmpty() : !state_.selectedBankIds().isEmpty();
    batchGrant_->setEnabled(any);
    batchRevoke_->setEnabled(any);
}

bool SeatListBase::isSelected(const SeatRow &row) const {
    if (row.viewerId)
        return state_.selectedViewerIds().contains(*row.viewerId);
    if (row.productId)
        return state_.selectedBankIds().contains(*row.productId);
    return false;
}

// An empty list is answered apart, because all_of over nothing would be true.
bool SeatListBase::allSelected() const {
    const QList<SeatRow> &all = rows();
    if (all.isEmpty())
        return false;
    return std::all_of(all.cbegin(), all.cend(),
                       [this](const SeatRow &row) { return isSelected(row); });
}

// Ids without a loaded row are skipped. The pointers lead into rows() and last until the rows are
// replaced, so a caller that waits must copy the rows first, as both batch methods do.
QList<const SeatRow *> SeatListBase::selectedRows() const {
    // The selection's own order; the index is the loaded one.
    QHash<QString, const SeatRow *> index;
    for (const SeatRow &row : rows())
        index.insert(keyOf(row), &row);
    QList<const SeatRow *> selected;
    if (bankFixed_) {
        for (const QUuid &id : state_.selectedViewerIds())
            if (const SeatRow *row = index.value(id.toString(QUuid::WithoutBraces)))
                selected << row;
    } else {
        for (std::int64_t id : state_.selectedBankIds())
            if (const SeatRow *row = index.value(QString::number(id)))
                selected << row;
    }
    return selected;
}

// Replaces the whole selection: with all rows ticked it becomes empty, otherwise it takes every
// row that has an id, in the order shown. It waits for nothing, but as a coroutine it can be
// started like the batch actions.
QCoro::Task<> SeatListBase::toggleAll() {
    if (!dialog_)
        co_return;
    SeatGrantDialogController &controller = dialog_->controller();
    // Decided before the controller is touched, since setting the selection changes the state this
    // reads.
    const bool clear = allSelected();
    if (bankFixed_) {
        OrderedIds<QUuid> ids;
        if (!clear)
            for (const SeatRow &row : rows())
                if (row.viewerId)
                    ids << *row.viewerId;
        controller.setSelectedViewerIds(ids);
    } else {
        OrderedIds<std::int64_t> ids;
        if (!clear)
            for (const SeatRow &row : rows())
                if (row.productId)
                    ids << *row.productId;
        controller.setSelectedBankIds(ids);
    }
    co_return;
}

// Grants the selected seats that are not open yet, after one confirmation that tells charged seats
// from free ones. The dialog, the mode and the rows are copied into locals, and after the question
// nothing of the list is used, as it may be gone by then.
QCoro::Task<> SeatListBase::batchGrant() {
    const QPointer<SeatGrantDialog> dialog = dialog_;
    if (!liveDialog(dialog))
        co_return;
    const bool bankFixed = bankFixed_;
    QList<SeatRow> pending;
    int charged = 0;
    int free = 0;
    std::int64_t feeSum = 0;
    bool everyFeeKnown = true;
    for (const SeatRow *row : selectedRows()) {
        const SeatState seat = row->seat();
        if (seat == SeatState::granted)
            continue;
        // Cancelled seats are granted as well but counted as free, for their fee is paid. One
        // granted, one cancelled and three seats without a payment leave four pending: three
        // charged, one free.
        pending << *row;
        if (seat == SeatState::cancelled) {
            ++free;
            continue;
        }
        ++charged;
        if (row->fee)
            feeSum += *row->fee;
        else
            everyFeeKnown = false;
    }
    if (charged == 0 && free == 0) {
        app::showThemedToast(dialog->toastContext(), QStringLiteral("无可开通的席位"));
        co_return;
    }
    // With a fixed product three charged seats at 30 points give 90; the count is widened first so
    // that the product is computed in 64 bits. With a fixed learner the fees differ, so they were
    // added up row by row.
    std::optional<std::int64_t> expected;
    if (bankFixed) {
        if (productFee_)
            expected = std::int64_t(charged) * *productFee_;
    } else if (everyFeeKnown) {
        // A product without a quote would make the sum too small: no sum is shown then.
        expected = feeSum;
    }
    const bool yes = co_await confirm(dialog, QStringLiteral("批量开通席位"),
                                      batchGrantText(bankFixed, charged, free, expected));
    if (!yes)
        co_return;
    // One grant is awaited before the next begins, because the dialog refuses an operation while
    // another runs. The answers are not looked at: a grant that fails does not stop the rest, but
    // a closed dialog does.
    for (const SeatRow &row : pending) {
        if (!liveDialog(dialog))
            co_return;
        if (const std::optional<SeatIds> ids = idsOf(bankFixed, row, dialog->dialogState()))
            co_await dialog->grantSeat(ids->productId, ids->viewerId);
    }
    // The seats are loaded again whatever the answers were, so the list shows what the batch
    // really changed.
    if (liveDialog(dialog))
        dialog->controller().incrementRefreshSeed();
}

// Built like batchGrant, but it takes the granted rows alone and has no charge to announce.
// Selected rows in another state are passed over, and if none is left a toast says so and no
// question is asked.
QCoro::Task<> SeatListBase::batchRevoke() {
    const QPointer<SeatGrantDialog> dialog = dialog_;
    if (!liveDialog(dialog))
        co_return;
    const bool bankFixed = bankFixed_;
    QList<SeatRow> granted;
    for (const SeatRow *row : selectedRows())
        if (row->seat() == SeatState::granted)
            granted << *row;
    if (granted.isEmpty()) {
        app::showThemedToast(dialog->toastContext(), QStringLiteral("无可取消的席位"));
        co_return;
    }
    const bool yes = co_await confirm(dialog, QStringLiteral("批量取消席位"),
                                      batchRevokeText(bankFixed, int(granted.size())));
    if (!yes)
        co_return;
    // The ids are worked out anew in each round from the copied row and the dialog's present
    // state.
    for (const SeatRow &row : granted) {
        if (!liveDialog(dialog))
            co_return;
        if (const std::optional<SeatIds> ids = idsOf(bankFixed, row, dialog->dialogState()))
            co_await dialog->submitRevoke(ids->productId, ids->viewerId);
    }
    if (liveDialog(dialog))
        dialog->controller().incrementRefreshSeed();
}

// ---- the two lists ---------------------------------------------------------------------------

SeatGrantBankFixedContent::SeatGrantBankFixedContent(
    SeatGrantDialog *dialog, QList<std::shared_ptr<protocol::Contact>> learners)
    : SeatListBase(true, dialog,
                   QStringLiteral("bankAccess_") +
                       QString::number(dialog ? dialog->dialogState().refreshSeed() : 0))
    , learners_(std::move(learners)) {
    // Comes last, when the learners are in place for load(). The seed in the name above tells this
    // version of the list from earlier ones: seed 3 gives bankAccess_3.
    start();
}

// Fetches the product's accesses, then its fee, and joins both with the learners. An exception
// leaves through the task and is shown as an error by start(); a missing quote is no error, and
// the rows then have no price.
QCoro::Task<QList<SeatRow>> SeatGrantBankFixedContent::load() {
    const QPointer<SeatGrantDialog> dialog = dialog_;
    const QPointer<SeatListBase> self(this);
    if (!dialog)
        co_return QList<SeatRow>();
    const std::optional<std::int64_t> productId = dialog->dialogState().selectedBankId();
    const std::shared_ptr<protocol::Client> client =
        state::Container::of(dialog)->read(app::clientProvider);
    QList<AccessPtr> accesses =
        co_await client->spectrumAccess.getSpectrumAccesses(productId.value_or(0));
    // Both may have gone during the wait: the dialog is needed for the quote and the list for its
    // members. The empty rows returned here are not shown, since start() checks the list too.
    if (!dialog || !self)
        co_return QList<SeatRow>();
    const std::optional<int> fee = co_await dialog->quoteSeatFeePoints(productId);
    if (!self)
        co_return QList<SeatRow>();
    // Stored before the rows are returned, because the notice and the expected charge of a batch
    // are read from it.
    productFee_ = fee;
    co_return bankFixedRows(learners_, accesses, fee);
}

// One product has one fee, so it can be named here; without a quote the text says that it is being
// worked out.
QString SeatGrantBankFixedContent::feeNotice() const {
    if (productFee_)
        return QStringLiteral("当前题谱席位费：") + QString::number(*productFee_) +
               QStringLiteral(" 积分/人（已含媒体加价）。恢复席位不扣费。");
    return QStringLiteral("系统正在计算席位费报价，请稍候。恢复席位不扣费。");
}

SeatGrantViewerFixedContent::SeatGrantViewerFixedContent(
    SeatGrantDialog *dialog, QList<std::shared_ptr<protocol::SpectrumProduct>> products)
    : SeatListBase(false, dialog,
                   QStringLiteral("viewerAccess_") +
                       QString::number(dialog ? dialog->dialogState().refreshSeed() : 0))
    , products_(std::move(products)) {
    start();
}

// The same steps for a fixed learner: the learner's accesses first, then a quote for each product,
// then the join. Products whose quote failed are absent from the map and get a row without a
// price.
QCoro::Task<QList<SeatRow>> SeatGrantViewerFixedContent::load() {
    const QPointer<SeatGrantDialog> dialog = dialog_;
    const QPointer<SeatListBase> self(this);
    if (!dialog)
        co_return QList<SeatRow>();
    const std::optional<QUuid> viewerId = dialog->dialogState().selectedViewerId();
    const std::shared_ptr<protocol::Client> client =
        state::Container::of(dialog)->read(app::clientProvider);
    QList<AccessPtr> accesses =
        co_await client->spectrumAccess.getViewerAccesses(viewerId.value_or(QUuid()));
    if (!dialog || !self)
        co_return QList<SeatRow>();
    // A copy of the list is handed on, so the quotes and the join work on the same products even
    // while this coroutine waits.
    const QList<std::shared_ptr<protocol::SpectrumProduct>> products = products_;
    QMap<std::int64_t, int> fees = co_await dialog->quoteSeatFeePointsMap(products);
    if (!self)
        co_return QList<SeatRow>();
    productFees_ = fees;
    co_return viewerFixedRows(products, accesses, fees);
}

// Names no amount, since the fee differs by product and stands in each row's subtitle.
QString SeatGrantViewerFixedContent::feeNotice() const {
    return QStringLiteral("席位费用由系统按题谱内容报价（已含媒体加价）。恢复席位不扣费。");
}

}  // namespace detail

}  // namespace seats
