#pragma once

// The recharge dialog "充值": an amount typed or picked from the presets, the points it buys
// with any first-recharge bonus, the contract read to its end, then the QR order.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/overlays.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QTextEdit;
class QVariantAnimation;

namespace ui {
class Alert;
class Button;
class TextField;
}  // namespace ui

namespace payment {

// A bar of equal segments, one per amount ("10 元" …); a pill slides to the selected one.
class RechargePresetTabBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int slideMs = 180;

    RechargePresetTabBar(QList<int> amounts, std::function<void(int)> onTap,
                         QWidget *parent = nullptr);

    void setSelected(std::optional<int> amount);
    // The first segment whose amount is the selected one; none when nothing is highlighted.
    std::optional<int> highlightedIndex() const;
    QRect segmentRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<int> amounts_;
    std::function<void(int)> onTap_;
    std::optional<int> selected_;
    // The pill's place in segment units, animated between segments.
    double pill_ = -1;
    QVariantAnimation *slide_;
};

class RechargeDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int contractBlockMaxHeight = 260;
    // How close to the end the contract counts as read.
    static constexpr int readSlackPixels = 4;

    RechargeDialog(QWidget *window, std::optional<int> requiredPoints,
                   std::optional<std::int64_t> currentBalance, const QString &reason);
    ~RechargeDialog() override;

    ui::Alert *warning() const { return warning_; }
    ui::TextField *amountField() const { return amount_; }
    RechargePresetTabBar *presetBar() const { return presets_; }
    QWidget *bonusRow() const { return bonusRow_; }
    QLabel *bonusLabel() const { return bonusLabel_; }
    QLabel *pointsLabel() const { return points_; }
    QTextEdit *contract() const { return contract_; }
    ui::Button *payButton() const { return pay_; }
    ui::Button *backButton() const { return back_; }
    std::optional<double> bonusRate() const { return bonusRate_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshPoints();
    void checkContractRead();
    void applyPreset(int amount);
    QCoro::Task<> loadBonus();
    QCoro::Task<> pay();

    QPointer<QWidget> window_;
    ui::Alert *warning_ = nullptr;
    ui::TextField *amount_ = nullptr;
    RechargePresetTabBar *presets_ = nullptr;
    QWidget *bonusRow_ = nullptr;
    QLabel *bonusLabel_ = nullptr;
    QLabel *points_ = nullptr;
    QTextEdit *contract_ = nullptr;
    ui::Button *pay_ = nullptr;
    ui::Button *back_ = nullptr;
    bool applyingPreset_ = false;
    std::optional<double> bonusRate_;
    state::Consumer consumer_;
};

// Shows the recharge dialog over the context's window. True only after a completed payment,
// false on "返回", none when dismissed otherwise. It refreshes nothing itself.
QCoro::Task<std::optional<bool>> showRechargeDialog(QPointer<QWidget> context,
                                                    std::optional<int> requiredPoints = {},
                                                    std::optional<std::int64_t> currentBalance = {},
                                                    QString reason = {});

}  // namespace payment
