#pragma once

// The status label a product list lays over a card while the product waits for, or failed,
// content moderation. Presses go through to the card below.

#include "protocol/generated/model_fwd.h"

#include <QWidget>

namespace cards {

class ModerationBadge : public QWidget {
    Q_OBJECT

public:
    explicit ModerationBadge(protocol::ModerationStatus status, QWidget *parent = nullptr);
    // Empty for a status that shows nothing.
    const QString &text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor ground_;
};

}  // namespace cards
