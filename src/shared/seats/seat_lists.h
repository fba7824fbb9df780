#pragma once

// The two lists of the seat grant dialog: a fixed product's learners, or a fixed learner's
// products, each row with its seat, select-all and batch grant or cancel. A list loads its
// seats once, when it is made; the dialog makes a new one for a new identity (its refresh seed)
// and hands every other state change to the one it has, which repaints without a request.

#include "shared/seats/seat_grant_dialog_state.h"

#include <QAbstractScrollArea>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;

namespace protocol {
struct Contact;
struct SpectrumProduct;
struct ViewerSpectrumAccess;
}  // namespace protocol

namespace ui {
class Button;
}

namespace seats {

class SeatGrantDialog;

enum class SeatState { granted, cancelled, none };

using AccessPtr = std::shared_ptr<protocol::ViewerSpectrumAccess>;

// None for no record.
SeatState seatStateOf(const protocol::ViewerSpectrumAccess *access);
// "已授予", "已取消", "未授予".
QString seatLabel(SeatState state);

namespace detail {

// One row: a learner of the fixed product, or a product of the fixed learner.
struct SeatRow {
    // The key: the learner's viewer id, or the product's id.
    std::optional<QUuid> viewerId;
    std::optional<std::int64_t> productId;
    QString title;
    QString sortName;
    AccessPtr access;
    std::optional<int> fee;
    std::shared_ptr<protocol::Contact> contact;

    bool hasKey() const { return viewerId || productId; }
    SeatState seat() const { return seatStateOf(access.get()); }
};

// Rows in seat order (granted, cancelled, none), then by name in UTF-16 code units; ties keep
// their given order.
QList<SeatRow> bankFixedRows(const QList<std::shared_ptr<protocol::Contact>> &learners,
                             const QList<AccessPtr> &accesses, std::optional<int> fee);
QList<SeatRow> viewerFixedRows(const QList<std::shared_ptr<protocol::SpectrumProduct>> &products,
                               const QList<AccessPtr> &accesses,
                               const QMap<std::int64_t, int> &fees);

// The texts of the two confirmations, "批量开通席位" and "批量取消席位".
QString batchGrantText(bool bankFixed, int charged, int free,
                       std::optional<std::int64_t> expectedCharge);
QString batchRevokeText(bool bankFixed, int count);

class SeatRowWidget;

// The rows in a scrolling area that makes row widgets only for the rows in view.
class SeatRowsView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int rowHeight = 60;

    SeatRowsView(bool bankFixed, SeatGrantDialog *dialog, QWidget *parent = nullptr);
    ~SeatRowsView() override;

    void setRows(QList<SeatRow> rows);
    // Ticks and the running operation changed: the rows in view repaint.
    void setDialogState(const SeatGrantDialogState &state);
    const QList<SeatRow> &rows() const { return rows_; }
    // The widgets made for the rows in view, by row position.
    QList<QWidget *> rowWidgets() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutRows();

    bool bankFixed_;
    QPointer<SeatGrantDialog> dialog_;
    QList<SeatRow> rows_;
    SeatGrantDialogState state_;
    QHash<int, SeatRowWidget *> shownRows_;
};

class SeatListBase : public QWidget {
    Q_OBJECT

public:
    ~SeatListBase() override;

    bool bankFixed() const { return bankFixed_; }
    QString identity() const { return identity_; }
    // "loading", "error", "empty" or "rows".
    QString shown() const { return shown_; }
    bool loaded() const { return shown_ != QStringLiteral("loading"); }
    const QList<SeatRow> &rows() const;
    SeatRowsView *rowsView() const { return rowsView_; }
    QLabel *feeText() const { return feeText_; }
    ui::Button *selectAllButton() const { return selectAll_; }
    ui::Button *batchGrantButton() const { return batchGrant_; }
    ui::Button *batchRevokeButton() const { return batchRevoke_; }

    void setDialogState(const SeatGrantDialogState &state);

    // Every keyed row ticked (and at least one row).
    bool allSelected() const;
    QCoro::Task<> toggleAll();
    QCoro::Task<> batchGrant();
    QCoro::Task<> batchRevoke();

protected:
    SeatListBase(bool bankFixed, SeatGrantDialog *dialog, QString identity);
    // Loads the accesses then the quote(s), and fills the rows.
    virtual QCoro::Task<QList<SeatRow>> load() = 0;
    virtual QString feeNotice() const = 0;
    void start();

    QPointer<SeatGrantDialog> dialog_;
    std::optional<int> productFee_;
    QMap<std::int64_t, int> productFees_;

private:
    bool isSelected(const SeatRow &row) const;
    QList<const SeatRow *> selectedRows() const;
    void showRows(QList<SeatRow> rows);
    void showMessage(const QString &kind, QWidget *view);
    void updateControls();

    bool bankFixed_;
    QString identity_;
    QString shown_ = QStringLiteral("loading");
    SeatGrantDialogState state_;
    QStackedLayout *stack_;
    QWidget *view_ = nullptr;
    SeatRowsView *rowsView_ = nullptr;
    QLabel *feeText_ = nullptr;
    ui::Button *selectAll_ = nullptr;
    ui::Button *batchGrant_ = nullptr;
    ui::Button *batchRevoke_ = nullptr;
};

// A fixed product's learner contacts.
class SeatGrantBankFixedContent : public SeatListBase {
    Q_OBJECT

public:
    SeatGrantBankFixedContent(SeatGrantDialog *dialog,
                              QList<std::shared_ptr<protocol::Contact>> learners);

protected:
    QCoro::Task<QList<SeatRow>> load() override;
    QString feeNotice() const override;

private:
    QList<std::shared_ptr<protocol::Contact>> learners_;
};

// A fixed learner's seat on each of the author's products.
class SeatGrantViewerFixedContent : public SeatListBase {
    Q_OBJECT

public:
    SeatGrantViewerFixedContent(SeatGrantDialog *dialog,
                                QList<std::shared_ptr<protocol::SpectrumProduct>> products);

protected:
    QCoro::Task<QList<SeatRow>> load() override;
    QString feeNotice() const override;

private:
    QList<std::shared_ptr<protocol::SpectrumProduct>> products_;
};

}  // namespace detail

}  // namespace seats
