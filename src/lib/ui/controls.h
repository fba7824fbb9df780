#pragma once

// Buttons, badges, switches, check boxes, tiles, text fields, selects, tabs and progress
// indicators. Every text they show is plain text: labels never interpret markup.

#include "lib/ui/icons.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVariantAnimation;

namespace ui {

enum class ButtonVariant { primary, secondary, outline, ghost, destructive };
enum class ButtonSize { small, medium, large };

// A push button painted from the theme. Enter, Return and Space press it when it has focus.
class Button : public QAbstractButton {
    Q_OBJECT

public:
    explicit Button(const QString &text = {}, ButtonVariant variant = ButtonVariant::primary,
                    QWidget *parent = nullptr);

    ButtonVariant variant() const { return variant_; }
    void setVariant(ButtonVariant variant);
    ButtonSize buttonSize() const { return size_; }
    void setButtonSize(ButtonSize size);
    void setIconKind(std::optional<IconKind> kind);
    std::optional<IconKind> iconKind() const { return iconKind_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Colours of a variant in the current theme: ground, text, border (transparent when none).
    struct Colors {
        QColor ground, text, border;
    };
    Colors colors() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    int height_() const;

    ButtonVariant variant_;
    ButtonSize size_ = ButtonSize::medium;
    std::optional<IconKind> iconKind_;
    bool hovered_ = false;
};

// A square button holding only an icon; ghost by default. Give it a tooltip (ui::Tooltip).
class IconButton : public Button {
    Q_OBJECT

public:
    explicit IconButton(IconKind icon, ButtonVariant variant = ButtonVariant::ghost,
                        QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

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

// An on/off switch: a 36 × 20 track with a sliding thumb.
class Switch : public QAbstractButton {
    Q_OBJECT

public:
    explicit Switch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }
};

// A 16 × 16 box with a check mark, and its label beside it (clicking either toggles).
class CheckBox : public QAbstractButton {
    Q_OBJECT

public:
    explicit CheckBox(const QString &text = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }
};

// A clickable row: optional leading icon, a title, an optional subtitle, optional trailing text.
class Tile : public QAbstractButton {
    Q_OBJECT

public:
    explicit Tile(const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);
    void setLeadingIcon(std::optional<IconKind> icon);
    void setTrailingText(const QString &text);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString subtitle() const { return subtitle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString subtitle_;
    QString trailing_;
    std::optional<IconKind> leading_;
    bool selected_ = false;
    bool hovered_ = false;
};

// A labelled line edit with a hint below it; an error replaces the hint and marks the field.
class TextField : public QWidget {
    Q_OBJECT

public:
    explicit TextField(const QString &label = {}, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return edit_; }
    QString text() const;
    void setText(const QString &text);
    void setPlaceholder(const QString &text);
    void setHint(const QString &hint);
    // An empty error clears it.
    void setError(const QString &error);
    QString error() const { return error_; }
    bool hasError() const { return !error_.isEmpty(); }
    QLabel *labelWidget() const { return label_; }
    QLabel *supportWidget() const { return support_; }

signals:
    void textChanged(const QString &text);
    void submitted();

private:
    void refresh();

    QLabel *label_;
    QLineEdit *edit_;
    QLabel *support_;
    QString hint_;
    QString error_;
};

// A labelled choice among items (text shown, value kept).
class Select : public QWidget {
    Q_OBJECT

public:
    explicit Select(const QString &label = {}, QWidget *parent = nullptr);
    void addItem(const QString &text, const QVariant &value = {});
    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QVariant currentValue() const;
    QString currentText() const;
    QComboBox *comboBox() const { return combo_; }

signals:
    void currentIndexChanged(int index);

private:
    QLabel *label_;
    QComboBox *combo_;
};

// A row of tabs over a stack of pages. Left and Right move between tabs when the bar has focus.
class Tabs : public QWidget {
    Q_OBJECT

public:
    explicit Tabs(QWidget *parent = nullptr);
    int addTab(const QString &title, QWidget *page);
    int count() const { return titles_.size(); }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QWidget *bar() const { return bar_; }
    QStackedWidget *pages() const { return pages_; }
    // The bar's area of one tab (tests and hit-testing).
    QRect tabRect(int index) const;

signals:
    void currentChanged(int index);

private:
    friend class TabBar;
    QStringList titles_;
    int current_ = -1;
    QWidget *bar_;
    QStackedWidget *pages_;
};

// A spinning arc; indeterminate.
class CircularProgress : public QWidget {
    Q_OBJECT

public:
    explicit CircularProgress(int diameter = 32, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }
    bool spinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    QVariantAnimation *spin_;
};

// A bar, 4 high, filled to a fraction; indeterminate when no value is set.
class LinearProgress : public QWidget {
    Q_OBJECT

public:
    explicit LinearProgress(QWidget *parent = nullptr);
    void setValue(std::optional<double> fraction);
    std::optional<double> value() const { return value_; }
    QSize sizeHint() const override { return {200, 4}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> value_;
    QVariantAnimation *sweep_;
};

// A label that never interprets markup (for every text from outside).
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);

}  // namespace ui
