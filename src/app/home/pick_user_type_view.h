#pragma once

// The role page: a new user picks author or learner, with an optional invite code.

#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace ui {
class Button;
class TextField;
}  // namespace ui

namespace app {

class RoleCard;

class PickUserTypeView : public QWidget {
    Q_OBJECT

public:
    explicit PickUserTypeView(QWidget *parent = nullptr);

    RoleCard *authorCard() const { return author_; }
    RoleCard *learnerCard() const { return learner_; }
    ui::TextField *inviteField() const { return invite_; }
    ui::Button *confirmButton() const { return confirm_; }

private:
    void refresh();
    QCoro::Task<> submit();

    state::Consumer consumer_;
    RoleCard *author_;
    RoleCard *learner_;
    ui::TextField *invite_;
    ui::Button *confirm_;
};

// One role: its icon tinted with the primary colour while selected, the selected card grown to
// 1.2 times its size over 200 ms.
class RoleCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)

public:
    static constexpr qreal selectedScale = 1.2;

    RoleCard(const QString &iconPath, const QString &title, const QString &caption,
             QWidget *parent = nullptr);
    const QString &title() const { return title_; }
    const QString &caption() const { return caption_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    qreal scale() const { return scale_; }
    void setScale(qreal scale);
    QSize sizeHint() const override { return {200, 168}; }

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString iconPath_;
    QString title_;
    QString caption_;
    bool selected_ = false;
    qreal scale_ = 1.0;
};

}  // namespace app
