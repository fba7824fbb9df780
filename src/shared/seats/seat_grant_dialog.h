#pragma once

// The seat grant dialog "授予学习席位": opened with one of the author's products (its learner
// contacts listed with their seat on it) or with a learner contact (the author's products listed
// with that learner's seat on each); given neither, a form with a product and a learner choice.

#include "lib/state_widgets/consumer.h"
#include "shared/seats/seat_grant_dialog_state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace protocol {
struct Contact;
struct SpectrumProduct;
struct User;
}  // namespace protocol

namespace ui {
class Button;
}

namespace seats {

using ContactPtr = std::shared_ptr<protocol::Contact>;
using ProductPtr = std::shared_ptr<protocol::SpectrumProduct>;

// A product's shown name: its spectrum's name, "未命名题谱" without one.
QString productDisplayName(const protocol::SpectrumProduct *product);
// The contacts whose user is a learner (no author identity) with a learner id, in order.
QList<ContactPtr> learnerContacts(const QList<ContactPtr> &contacts);

namespace detail {
class SeatListBase;
}

class SeatGrantDialog : public QWidget {
    Q_OBJECT

public:
    // Each opener gives one of the two; a product given with a contact counts as the product's.
    SeatGrantDialog(std::shared_ptr<const protocol::SpectrumProduct> product,
                    std::shared_ptr<const protocol::Contact> contact, QWidget *parent = nullptr);
    ~SeatGrantDialog() override;

    const SeatGrantDialogArgs &args() const { return args_; }
    // What shows: "loading", "error", "missingProduct", "missingViewer", "bankFixed",
    // "viewerFixed" or "general".
    QString shown() const { return shown_; }
    // The fixed list while one shows.
    detail::SeatListBase *list() const { return list_; }
    ui::Button *cancelButton() const { return cancel_; }
    ui::Button *grantButton() const { return grant_; }

    // The operations the lists use; each seat operation is refused (false) while another runs,
    // and ends quietly with false when the dialog closed meanwhile.
    QCoro::Task<bool> grantSeat(std::int64_t spectrumProductId, QUuid viewerId,
                                bool closeOnSuccess = false);
    QCoro::Task<bool> submitRevoke(std::int64_t spectrumProductId, QUuid viewerId);
    QCoro::Task<bool> rechargeEnergy(std::int64_t spectrumProductId, QUuid viewerId);
    // Silent: any failure gives nothing.
    QCoro::Task<std::optional<int>> quoteSeatFeePoints(std::optional<std::int64_t> id);
    // One quote after the other; products without a quote are absent.
    QCoro::Task<QMap<std::int64_t, int>> quoteSeatFeePointsMap(QList<ProductPtr> products);
    QCoro::Task<> showViewerDetail(ContactPtr contact);

    SeatGrantDialogController &controller();
    const SeatGrantDialogState &dialogState();
    // Where the dialog's toasts and error messages show (the window's toast area).
    QWidget *toastContext() const;
    // Shown and its dialog not closed.
    bool isLive() const;
    // The keys of the fixed list's rows as its first load placed them. Later loads keep this
    // order while the dialog is open, so that a row never moves under the pointer.
    QStringList &rowOrder() { return rowOrder_; }

private:
    enum class Operation { grant, revoke, recharge };
    QCoro::Task<bool> runSeatOperation(Operation operation, std::int64_t spectrumProductId,
                                       QUuid viewerId, bool closeOnSuccess);
    void refresh();
    void display(const QString &kind, QWidget *view);
    void setActions(bool general, bool closeOnly);
    QWidget *generalForm(const QList<ProductPtr> &products, const QList<ContactPtr> &learners);
    void submitGeneralForm();
    void close();

    state::Consumer consumer_;
    std::shared_ptr<const protocol::SpectrumProduct> product_;
    std::shared_ptr<const protocol::Contact> contact_;
    SeatGrantDialogArgs args_;
    std::shared_ptr<state::Container> container_;
    QVBoxLayout *body_;
    QWidget *view_ = nullptr;
    QString shown_;
    QString shownIdentity_;
    QList<ProductPtr> shownProducts_;
    QList<ContactPtr> shownLearners_;
    detail::SeatListBase *list_ = nullptr;
    QStringList rowOrder_;
    ui::Button *close_;
    ui::Button *cancel_;
    ui::Button *grant_;
};

// Both complete when the dialog closes; the dialog closes when tapped outside.
QCoro::Task<> showSeatGrantDialog(QWidget *context,
                                  std::shared_ptr<const protocol::SpectrumProduct> product);
QCoro::Task<> showSeatGrantDialog(QWidget *context,
                                  std::shared_ptr<const protocol::Contact> contact);

}  // namespace seats
