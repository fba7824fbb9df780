/*
 * Shows the pending access requests and sends the user's decision on each. refresh() turns the
 * watched request state into one view, and display() swaps that view into the stacked body. A
 * press on a row's button runs reviewRequest(), which puts the id into inFlight_, redraws the row
 * with a spinner, awaits the server and then reloads the requests through the provider. The page
 * may be destroyed during those waits, so its members are touched only after a check, while the
 * state container is held separately.
 */
#include "features/social/requests/access_request_management_page.h"

#include "features/social/requests/request_list_parts.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "services/contacts/request.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/core/user_display_name.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/error_display.h"
#include "widgets/shared/shown_body.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace social {

namespace {

using AccessRequestPtr = std::shared_ptr<protocol::SpectrumAccessRequest>;

// Takes the spectrum's own name first, then the product's name, then a fixed placeholder; an empty
// string counts as missing at both steps. A product named "A" whose spectrum has an empty name
// gives "A".
QString spectrumNameOf(const protocol::SpectrumAccessRequest &request) {
    if (const auto &product = request.spectrumProduct) {
        if (product->spectrum && !product->spectrum->spectrumName.isEmpty())
            return product->spectrum->spectrumName;
        if (!product->name.isEmpty())
            return product->name;
    }
    return QStringLiteral("未命名题谱");
}

QString subtitleOf(const protocol::SpectrumAccessRequest &request) {
    QString text = QStringLiteral("题谱: ") + spectrumNameOf(request) +
                   QStringLiteral("\n申请时间: ") + formatDate(request.requestedAt.toDateTime());
    if (request.message && !request.message->isEmpty())
        text += QStringLiteral("\n留言: ") + *request.message;
    return text;
}

}  // namespace

// An invalid time gives an empty string, as QDateTime::toString does. A time of 23:30 UTC reads
// 07:30 of the next day at UTC+8.
QString formatDate(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

AccessRequestManagementPage::AccessRequestManagementPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("AccessRequestManagementPage"));
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header(QStringLiteral("访问申请"));
    header->addLeading(new app::FBackButton());
    scaffold->setHeader(header);
    auto *bodyHolder = new QWidget();
    body_ = new QStackedLayout(bodyHolder);
    scaffold->setBody(bodyHolder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // The provider scope is the page stack's, reached once the page stands in it; the one
    // refresh runs as its own task right after that first build.
    QTimer::singleShot(0, this, [this] {
        refresh();
        // This timer is queued only after the first refresh() has run, and with the page as its
        // context it does not fire once the page is destroyed.
        QTimer::singleShot(0, this, [this] {
            QCoro::connect(
                consumer_.container().notifier(contacts::requestProvider).refreshAccessRequests(),
                this, [] {});
        });
    });
}

// body_->addWidget gives the new view its parent. The old view is deleted later rather than at
// once because reviewRequest() gets here from the click of a button inside it, and that button
// must outlive its own signal.
void AccessRequestManagementPage::display(Shown kind, QWidget *view) {
    if (view_)
        view_->deleteLater();
    view_ = view;
    shown_ = kind;
    body_->addWidget(view);
    body_->setCurrentWidget(view);
}

void AccessRequestManagementPage::refresh() {
    const auto &value = consumer_.watch(contacts::requestProvider);
    if (app::showPendingValue(
            value, value.hasData(), shown_, Shown::error, Shown::loading,
            [this] { consumer_.container().invalidate(contacts::requestProvider); },
            [this](Shown kind, QWidget *view) { display(kind, view); }))
        return;
    QList<AccessRequestPtr> pending;
    for (const AccessRequestPtr &request : value.value()->accessRequests())
        if (request && request->status == protocol::AccessRequestStatus::pending)
            pending << request;
    if (pending.isEmpty()) {
        if (shown_ != Shown::empty)
            display(Shown::empty, detail::centredNotice(QStringLiteral("暂无访问申请"),
                                                        QStringLiteral("accessRequestsNotice")));
        return;
    }
    // The lists compare by pointer, so a new object for the same request causes a rebuild. The
    // in-flight ids count too because they decide between buttons and spinner: approving request 5
    // leaves pending the same but changes the set from {} to {5}. shown_ is tested as well, since
    // shownList_ keeps its old value while a notice or an error is up.
    if (shown_ == Shown::list && shownList_ == pending && shownInFlight_ == inFlight_)
        return;
    shownList_ = pending;
    shownInFlight_ = inFlight_;
    display(Shown::list, buildList(pending));
}

QWidget *AccessRequestManagementPage::buildList(const QList<AccessRequestPtr> &pending) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);
    for (int index = 0; index < pending.size(); ++index) {
        const AccessRequestPtr &request = pending.at(index);
        if (index > 0) {
            column->addWidget(new detail::RowDivider());
        }
        auto *item = new QWidget();
        item->setObjectName(QStringLiteral("accessRequestItem"));
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(4);
        // The requester's name, cut to the row's width beside its actions.
        QLabel *title = new ui::ElidedLabel(
            app::resolvePublicUserDisplayName(request->viewer ? request->viewer->user : nullptr));
        title->setObjectName(QStringLiteral("accessRequestTitle"));
        QFont titleFont = title->font();
        titleFont.setBold(true);
        title->setFont(titleFont);
        texts->addWidget(title);
        auto *subtitle = new ui::ToneLabel(subtitleOf(*request), ui::LabelTone::muted);
        // The text includes the request's free-form message, so it is shown literally and not read
        // as rich text.
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setWordWrap(true);
        subtitle->setObjectName(QStringLiteral("accessRequestSubtitle"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        if (request->id && inFlight_.contains(*request->id)) {
            auto *spinner = new ui::CircularProgress(18);
            spinner->setObjectName(QStringLiteral("reviewSpinner"));
            row->addWidget(spinner, 0, Qt::AlignVCenter);
        } else {
            auto *reject = new ui::Button(QStringLiteral("拒绝"), ui::ButtonVariant::outline);
            auto *approve = new ui::Button(QStringLiteral("批准"), ui::ButtonVariant::primary);
            reject->setObjectName(QStringLiteral("rejectButton"));
            approve->setObjectName(QStringLiteral("approveButton"));
            // A review removes its row, and the next one moves up under the pointer.
            app::ignoreSecondClickOfDoubleClick(reject);
            app::ignoreSecondClickOfDoubleClick(approve);
            // The lambda copies the shared pointer, so the request stays alive even after a
            // refresh has replaced the list.
            connect(reject, &ui::Button::clicked, this, [this, request] {
                QCoro::connect(reviewRequest(request, false), this, [] {});
            });
            connect(approve, &ui::Button::clicked, this,
                    [this, request] { QCoro::connect(reviewRequest(request, true), this, [] {}); });
            row->addWidget(reject, 0, Qt::AlignVCenter);
            row->addWidget(approve, 0, Qt::AlignVCenter);
        }
        column->addWidget(item);
    }
    column->addStretch(1);
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// The request is taken by value so that the coroutine frame keeps it alive across the waits. Up to
// the first co_await this runs inside the caller's click, so the spinner is in place before
// control returns to the event loop.
QCoro::Task<> AccessRequestManagementPage::reviewRequest(AccessRequestPtr request, bool approved) {
    if (!request || !request->id || inFlight_.contains(*request->id))
        co_return;
    const std::int64_t id = *request->id;
    const QPointer<AccessRequestManagementPage> self = this;
    // What outlives the page: the request state is refreshed whether or not it is still shown.
    const std::shared_ptr<state::Container> container = state::Container::of(this);
    // The id goes in before refresh(), which draws a spinner for it in place of the buttons; the
    // same set makes the guard above turn away a second decision.
    inFlight_.insert(id);
    refresh();
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    try {
        const std::shared_ptr<protocol::GrantAccessResult> result =
            co_await client->spectrumAccess.reviewAccessRequest(id, approved);
        if (self) {
            if (result && result->success) {
                app::showThemedToast(self, approved ? QStringLiteral("已批准申请")
                                                    : QStringLiteral("已拒绝申请"));
            } else {
                // The recharge dialog is another wait in which the page can go away, so the page
                // is checked again before the toast. The toast follows the dialog whatever its
                // outcome, since the decision is not sent again here.
                bool shown = true;
                if (result &&
                    result->errorCode == protocol::GrantAccessErrorCode::insufficientBalance) {
                    const authoring::ShowRechargeDialog recharge =
                        container->read(authoring::showRechargeDialogProvider);
                    std::optional<int> required;
                    if (result->requiredPoints)
                        required = int(*result->requiredPoints);
                    co_await recharge(self.data(), required, result->currentBalance,
                                      QStringLiteral("审批申请需要消耗席位积分"));
                    shown = !self.isNull();
                }
                if (shown) {
                    const QString message =
                        result && result->errorMessage && !result->errorMessage->isEmpty()
                            ? *result->errorMessage
                            : QStringLiteral("操作失败");
                    app::showThemedToast(self, message);
                }
            }
        }
    } catch (...) {
        // Exceptions from the dialog land here as well as those from the server call. With the
        // page gone they are dropped, as there is nowhere to show them.
        if (self) {
            app::WidgetErrorDisplay display(self);
            app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                      QStringLiteral("AccessRequestManagementPage._reviewRequest"),
                                      &display);
        }
    }
    // Reached after success, refusal and exception alike, since none of them returns early;
    // otherwise the row would keep its spinner.
    if (self) {
        inFlight_.remove(id);
        refresh();
    }
    // Runs without the page too, through the held container rather than consumer_, which is a
    // member of the page. Holding the container keeps the object alive but does not stop it from
    // being disposed, hence the check.
    if (!container->disposed())
        co_await container->notifier(contacts::requestProvider).refreshAccessRequests();
}

}  // namespace social
