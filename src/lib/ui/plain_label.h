#pragma once

#include <QLabel>
#include <QString>

class QWidget;

namespace ui {

// A label that never interprets markup (for every text from outside).
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);

// A tooltip that shows the text as written (for every text from outside): a tooltip's text is
// taken for markup whenever it looks like some.
QString plainToolTip(const QString &text);

// One line of plain text cut with an ellipsis at the width it is given: it takes no more room
// than its place, so whatever stands beside it keeps its own. text() is what shows.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    const QString &fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString full_;
};

// The theme colours a ToneLabel can take.
enum class LabelTone { foreground, muted, primary, destructive };

// A plain-text label in one of the theme's colours, following theme changes.
class ToneLabel : public QLabel {
    Q_OBJECT

public:
    ToneLabel(const QString &text, LabelTone tone, QWidget *parent = nullptr);
    LabelTone tone() const { return tone_; }
    void setTone(LabelTone tone);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void recolor();

    LabelTone tone_;
};

}  // namespace ui
