#pragma once

#include <QLabel>
#include <QString>

#include <optional>

class QFontMetrics;
class QWidget;

namespace ui {

// A label that never interprets markup (for every text from outside).
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);

// A tooltip that shows the text as written (for every text from outside): a tooltip's text is
// taken for markup whenever it looks like some.
QString plainToolTip(const QString &text);

// `text` on one line cut at the right with an ellipsis to `width` pixels, as
// QFontMetrics::elidedText cuts it, but measuring only a part of the text that is already wider
// than `width`: a name of any length costs about what one line of it costs.
QString elidedLine(const QFontMetrics &metrics, const QString &text, int width);

// What a label cut to its width shows before its layout gives it one: a text of any length
// shows at most its first `unlaidTextLength` characters, then an ellipsis. A label measures all
// it holds for its size hints, and no screen is wide enough for more.
inline constexpr qsizetype unlaidTextLength = 1024;
QString unlaidText(const QString &text);

// The theme colours a ToneLabel can take.
enum class LabelTone { foreground, muted, primary, destructive };

// One line of plain text cut with an ellipsis at the width it is given: it takes no more room
// than its place, so whatever stands beside it keeps its own. text() is what shows; before the
// first layout that is unlaidText(text).
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    // In one of the theme's colours, following theme changes, as a ToneLabel.
    ElidedLabel(const QString &text, LabelTone tone, QWidget *parent = nullptr);
    const QString &fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void elide();

    QString full_;
    std::optional<LabelTone> tone_;
};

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
