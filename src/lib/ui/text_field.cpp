/*
 * Wraps Qt's single-line and multi-line editors as labelled, themed fields and paints a matching
 * empty frame. Each editor holds its own text; the wrappers forward calls and signals. In both
 * fields a refresh method derives the look from stored state and runs again on theme changes, so
 * setters store their value and call it. TextArea's refresh also sets the height, which can grow
 * with the text between two line counts.
 */
#include "lib/ui/text_field.h"

#include "lib/ui/field_style.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <climits>

namespace ui {
namespace {

void styleFieldLabel(QLabel *label) {
    QFont font = label->font();
    font.setPixelSize(14);
    font.setBold(true);
    label->setFont(font);
}

}  // namespace

TextField::TextField(const QString &label, QWidget *parent)
    : QWidget(parent)
    , label_(plainLabel(label, this))
    , edit_(new QLineEdit(this))
    , support_(plainLabel({}, this)) {
    column({label_, edit_, support_}).spacing(space::xs).layout(this);
    label_->setVisible(!label.isEmpty());
    label_->setBuddy(edit_);
    support_->setWordWrap(true);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &TextField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &TextField::submitted);
    followTheme(this, [this] { refresh(); });
    refresh();
}

QString TextField::text() const {
    return edit_->text();
}

void TextField::setText(const QString &text) {
    edit_->setText(text);
}

void TextField::setPlaceholder(const QString &text) {
    edit_->setPlaceholderText(text);
}

void TextField::setHint(const QString &hint) {
    hint_ = hint;
    refresh();
}

void TextField::setError(const QString &error) {
    error_ = error;
    refresh();
}

// An error takes the hint's place in the support line, but the hint stays stored and returns when
// the error is cleared. The line is hidden when its text is empty, so it takes no room.
void TextField::refresh() {
    const Theme &t = themeOf(this);
    const QString style = fieldStyle(t, hasError(), "QLineEdit");
    if (edit_->styleSheet() != style)
        edit_->setStyleSheet(style);
    styleFieldLabel(label_);
    const QString support = hasError() ? error_ : hint_;
    support_->setText(support);
    support_->setVisible(!support.isEmpty());
    QPalette palette = support_->palette();
    palette.setColor(QPalette::WindowText, hasError() ? t.destructive : t.mutedForeground);
    support_->setPalette(palette);
    // Lets a screen reader announce the hint or error with the field itself.
    edit_->setAccessibleDescription(support);
}

TextArea::TextArea(const QString &label, int lines, QWidget *parent)
    : QWidget(parent)
    , label_(plainLabel(label, this))
    , edit_(new QPlainTextEdit(this))
    , lines_(lines)
    , maxLines_(lines) {
    column({label_, edit_}).spacing(space::xs).layout(this);
    label_->setVisible(!label.isEmpty());
    label_->setBuddy(edit_);
    // Tab moves on to the next field instead of being typed into the text.
    edit_->setTabChangesFocus(true);
    edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(edit_);
    connect(edit_, &QPlainTextEdit::textChanged, this, &TextArea::textChanged);
    // Connected after the forwarding above, so listeners to textChanged run before the height
    // follows.
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        if (maxLines_ > lines_)
            refresh();
    });
    followTheme(this, [this] { refresh(); });
    refresh();
}

void TextArea::setMaxLines(int lines) {
    maxLines_ = std::max(lines, lines_);
    refresh();
}

void TextArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width wraps the text differently, which can change the number of lines.
    if (maxLines_ > lines_)
        refresh();
}

// Measures each paragraph wrapped to the inner width and adds up the lines, at least one apiece.
// Counting stops once maxLines_ is reached, so later paragraphs cost nothing; the sum may
// overshoot, and refresh clamps it.
int TextArea::textLines() const {
    const QFontMetrics metrics = edit_->fontMetrics();
    const int width = edit_->viewport()->width() - 2 * int(edit_->document()->documentMargin());
    // Before a layout has given the editor any width there is nothing to wrap against.
    if (width <= 0)
        return lines_;
    int count = 0;
    for (QTextBlock block = edit_->document()->begin(); block.isValid(); block = block.next()) {
        const QRect box = metrics.boundingRect(
            QRect(0, 0, width, INT_MAX), Qt::TextWordWrap | Qt::TextWrapAnywhere,
            block.text().isEmpty() ? QStringLiteral(" ") : block.text());
        count += std::max(1, box.height() / std::max(1, metrics.lineSpacing()));
        if (count >= maxLines_)
            break;
    }
    return count;
}

QString TextArea::text() const {
    return edit_->toPlainText();
}

void TextArea::setText(const QString &text) {
    edit_->setPlainText(text);
}

void TextArea::setPlaceholder(const QString &text) {
    edit_->setPlaceholderText(text);
}

void TextArea::refresh() {
    const QString style = fieldStyle(themeOf(this), false, "QPlainTextEdit");
    // Goes before the measuring below, since a style sheet can change the font the height depends
    // on.
    if (edit_->styleSheet() != style)
        edit_->setStyleSheet(style);
    styleFieldLabel(label_);
    // The lines, the document's margins and the style's border and focus width.
    const int lines = maxLines_ > lines_ ? std::clamp(textLines(), lines_, maxLines_) : lines_;
    // Three lines at a spacing of 17 with a margin of 4 give 51 + 8 + 6 = 65.
    const int height = lines * edit_->fontMetrics().lineSpacing() +
                       2 * int(edit_->document()->documentMargin()) + 6;
    edit_->setFixedHeight(height);
}

void FieldBox::paintEvent(QPaintEvent *) {
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.input, 1));
    painter.setBrush(theme.background);
    // A 1-pixel pen is centred on its path; the half-pixel inset keeps the whole stroke inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::radius,
                            metrics::radius);
}

}  // namespace ui
