#pragma once

// The learning page before a node is open: "请选择学习方式" with the three ways to learn, each a
// button with its title and a line of explanation. The buttons stay enabled: a start that is
// running already makes the notifier wait, not the view.

#include "lib/ui/buttons.h"

#include <QString>
#include <QWidget>

namespace learning {

namespace detail {

// A button with a title over a line of explanation.
class ModeButton : public ui::Button {
    Q_OBJECT

public:
    ModeButton(QString title, QString explanation, ui::ButtonVariant variant,
               QWidget *parent = nullptr);
    const QString &title() const { return title_; }
    const QString &explanation() const { return explanation_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QString explanation_;
};

}  // namespace detail

class ModeSelectionView : public QWidget {
    Q_OBJECT

public:
    explicit ModeSelectionView(QWidget *parent = nullptr);
    // "普通学习", "复习模式" and "挑战模式", in that order.
    QList<detail::ModeButton *> buttons() const { return buttons_; }

private:
    QList<detail::ModeButton *> buttons_;
};

}  // namespace learning
