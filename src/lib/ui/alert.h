#pragma once

// A boxed notice inside a page or dialog: an icon, a bold title and a body (a plain text or a
// widget), bordered and tinted in one of three tones; colours follow the window's theme.

#include "lib/ui/icon_kind.h"
#include "lib/ui/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ui {

enum class AlertTone { primary, warning, destructive };

struct AlertColors {
    QColor border;
    QColor ground;
    QColor icon;
    QColor title;
    QColor text;

    friend bool operator==(const AlertColors &, const AlertColors &) = default;
};

// What a tone paints in a theme.
AlertColors alertColors(AlertTone tone, const Theme &theme);

class Alert : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconSize = 18;

    // A plain-text body.
    Alert(IconKind icon, const QString &title, const QString &text,
          AlertTone tone = AlertTone::primary, QWidget *parent = nullptr);
    // The body is the given widget (taken over); its texts take the tone's text colour unless
    // they set their own.
    Alert(IconKind icon, const QString &title, QWidget *body, AlertTone tone = AlertTone::primary,
          QWidget *parent = nullptr);

    AlertTone tone() const { return tone_; }
    void setTone(AlertTone tone);
    IconKind icon() const { return icon_; }
    QLabel *titleLabel() const { return title_; }
    QString title() const;
    QWidget *body() const { return body_; }
    // The body's text when it was given as text; empty otherwise.
    QString text() const;
    // The colours painted now.
    AlertColors colors() const { return alertColors(tone_, themeOf(this)); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Alert(IconKind icon, const QString &title, AlertTone tone, QWidget *parent);
    void setBody(QWidget *body);
    void recolor();

    IconKind icon_;
    AlertTone tone_;
    QLabel *title_;
    QLabel *textLabel_ = nullptr;
    QWidget *body_ = nullptr;
    QVBoxLayout *column_;
};

}  // namespace ui
