/*
 * Declares a self-painted label whose size follows its text; the text can be replaced later, while
 * the variant is chosen at construction and has no setter.
 */
#pragma once

// A small rounded label for a status (plain text).

#include <QString>
#include <QWidget>

namespace ui {

enum class BadgeVariant { primary, secondary, outline, destructive };

class Badge : public QWidget {
    Q_OBJECT

public:
    explicit Badge(const QString &text, BadgeVariant variant = BadgeVariant::primary,
                   QWidget *parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString &text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    BadgeVariant variant_;
};

}  // namespace ui
