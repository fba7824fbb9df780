#pragma once

// The six password rules with a tick each, always shown or behind a "查看密码规则" toggle.

#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QVariantAnimation;

namespace state {
class Consumer;
}

namespace ui {
class Button;
}

namespace auth {

class PasswordRulesList : public QWidget {
    Q_OBJECT

public:
    static constexpr int tickAnimationMs = 300;

    // One rule: a check box that only shows, ticked while the rule holds, and its text.
    class ValidationItem : public QWidget {
    public:
        ValidationItem(const QString &text, QWidget *parent = nullptr);
        bool isChecked() const { return checked_; }
        void setChecked(bool checked);
        // 0 unticked .. 1 ticked, moving while the tick animates.
        double tickProgress() const;
        QString text() const;

    private:
        class Box;
        Box *box_;
        QLabel *label_;
        bool checked_ = false;
    };

    explicit PasswordRulesList(QWidget *parent = nullptr);
    ~PasswordRulesList() override;

    const std::array<ValidationItem *, 6> &items() const { return items_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    std::unique_ptr<state::Consumer> consumer_;
    std::array<ValidationItem *, 6> items_{};
};

class CollapsiblePasswordRules : public QWidget {
    Q_OBJECT

public:
    static constexpr int animationMs = 300;
    static const QString toggleText;

    explicit CollapsiblePasswordRules(QWidget *parent = nullptr);

    // Where it is heading: open or closed.
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    void toggle() { setOpen(!open_); }
    // 0 closed .. 1 open; the chevron stands at progress × 90°.
    double progress() const { return progress_; }
    bool isAnimating() const;

    ui::Button *toggleButton() const { return button_; }
    PasswordRulesList *rulesList() const { return list_; }
    QWidget *area() const { return area_; }

private:
    class Chevron;
    void apply(double progress);

    ui::Button *button_;
    Chevron *chevron_;
    QWidget *area_;
    PasswordRulesList *list_;
    QVariantAnimation *animation_;
    bool open_ = false;
    double progress_ = 0;
};

}  // namespace auth
