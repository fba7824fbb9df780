#pragma once

// A labelled single-line text input (label and hint are plain text).

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace ui {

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

// A labelled field of plain text over several lines, as high as `lines` lines; longer text
// grows it up to the maximum line count (none: it stays), then scrolls.
class TextArea : public QWidget {
    Q_OBJECT

public:
    explicit TextArea(const QString &label = {}, int lines = 3, QWidget *parent = nullptr);

    QPlainTextEdit *edit() const { return edit_; }
    QString text() const;
    void setText(const QString &text);
    void setPlaceholder(const QString &text);
    void setMaxLines(int lines);

signals:
    void textChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // The lines the text takes at the edit's width, wrapped as it wraps them.
    int textLines() const;

    QLabel *label_;
    QPlainTextEdit *edit_;
    int lines_;
    int maxLines_;
};

// The field's bordered box in the theme's input colours, for what is not a plain text field:
// a rich-text editor with its buttons, a preview. Give it a layout for its content.
class FieldBox : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace ui
