/*
 * Draws a set of Qt controls in the colours of the theme that themeOf finds for a widget. The
 * buttons, badge, switch, check box, tile, tab bar and progress indicators paint themselves: their
 * state sits in fields, and paintEvent reads it afresh together with the theme. TextField and
 * Select wrap Qt's own editors instead and rebuild a style sheet through followTheme. Where a
 * control measures its text in sizeHint, paintEvent relies on the same font size and paddings, so
 * the two have to change together. Tabs holds the titles and the current index, which its bar
 * reads and changes.
 */
#include "lib/ui/controls.h"

#include "lib/ui/theme.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ui {
namespace {

// The rectangle is pulled in by 1 because a pen 2 wide is centred on its path: the stroke then
// covers pixels 0 to 2 from the edge and is not cut off by the widget's bounds.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, const Theme &theme) {
    QPen pen(theme.ring, 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
}

// Works on a copy of the font, so the widget's own font stays as it was. Measuring and painting
// both go through here, which keeps measured widths equal to drawn ones.
QFont withPixelSize(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace

// Without the fixed format QLabel guesses from the content, and a text such as "<b>x</b>" would be
// rendered as markup.
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// ---- Button ------------------------------------------------------------------------------

Button::Button(const QString &text, ButtonVariant variant, QWidget *parent)
    : QAbstractButton(parent)
    , variant_(variant) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only colours depend on the variant, so a repaint is enough; size and icon also change sizeHint
// and therefore need updateGeometry.
void Button::setVariant(ButtonVariant variant) {
    variant_ = variant;
    update();
}

void Button::setButtonSize(ButtonSize size) {
    size_ = size;
    updateGeometry();
    update();
}

void Button::setIconKind(std::optional<IconKind> kind) {
    iconKind_ = kind;
    updateGeometry();
    update();
}

// Medium leaves the switch and shares the final return. The result is both the height and the
// smallest width of a button, and both sides of an IconButton.
int Button::height_() const {
    switch (size_) {
    case ButtonSize::small:
        return metrics::smallControlHeight;
    case ButtonSize::large:
        return 40;
    case ButtonSize::medium:
        break;
    }
    return metrics::controlHeight;
}

// Adds up the same parts that paintEvent lays out: padding on both sides, icon, gap, text. A
// medium button with a text 50 wide and no icon asks for 2 * 16 + 50 = 82. The height is the lower
// limit for the width, so a very short text still gives at least a square.
QSize Button::sizeHint() const {
    const QFont font = withPixelSize(this->font(), 14, true);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int padding = size_ == ButtonSize::small ? 12 : 16;
    int width = 2 * padding + textWidth;
    if (iconKind_)
        width += metrics::iconSize + (text().isEmpty() ? 0 : 8);
    return {std::max(width, height_()), height_()};
}

// Picks the variant's base colours first, then adjusts them for hover or press, then for the
// disabled state. The order matters, since the disabled step scales whatever ground the earlier
// steps left.
Button::Colors Button::colors() const {
    const Theme &t = themeOf(this);
    Colors c{Qt::transparent, t.foreground, Qt::transparent};
    switch (variant_) {
    case ButtonVariant::primary:
        c = {t.primary, t.primaryForeground, Qt::transparent};
        break;
    case ButtonVariant::secondary:
        c = {t.secondary, t.secondaryForeground, Qt::transparent};
        break;
    case ButtonVariant::outline:
        c = {t.background, t.foreground, t.border};
        break;
    case ButtonVariant::ghost:
        c = {Qt::transparent, t.foreground, Qt::transparent};
        break;
    case ButtonVariant::destructive:
        c = {t.destructive, t.destructiveForeground, Qt::transparent};
        break;
    }
    // Ghost and outline switch to the accent colour instead of changing alpha. Qt::transparent is
    // black with alpha 0, so giving a ghost's ground an alpha of 0.9 would turn it almost black.
    if (hovered_ || isDown()) {
        if (variant_ == ButtonVariant::ghost || variant_ == ButtonVariant::outline)
            c.ground = t.accent;
        else
            c.ground.setAlphaF(isDown() ? 0.8f : 0.9f);
    }
    if (!isEnabled()) {
        // Multiplying keeps a transparent ground transparent (0 * 0.5 = 0), whereas setting 0.5
        // outright would show a grey box behind a disabled ghost button.
        c.ground.setAlphaF(c.ground.alphaF() * 0.5f);
        c.text.setAlphaF(0.5f);
    }
    return c;
}

void Button::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors();
    // The half-pixel inset puts the centre of a 1-wide border in the middle of the outermost
    // pixels, so it stays sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(c.border.alpha() ? QPen(c.border, 1) : Qt::NoPen);
    painter.setBrush(c.ground);
    painter.drawRoundedRect(box, metrics::radius, metrics::radius);
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), metrics::radius, themeOf(this));

    painter.setFont(withPixelSize(font(), 14, true));
    const int textWidth = painter.fontMetrics().horizontalAdvance(text());
    const int iconWidth = iconKind_ ? metrics::iconSize : 0;
    // The gap exists only between an icon and a text; with the icon alone it is 0, so the icon
    // sits exactly in the middle.
    const int gap = iconKind_ && !text().isEmpty() ? 8 : 0;
    const int content = iconWidth + gap + textWidth;
    // Centres icon, gap and text as one block: with a width of 100 and a content of 60, drawing
    // starts at 20. x then moves past the icon to where the text begins.
    int x = (width() - content) / 2;
    if (iconKind_) {
        paintIcon(
            painter, *iconKind_,
            QRectF(x, (height() - metrics::iconSize) / 2.0, metrics::iconSize, metrics::iconSize),
            c.text);
        x += iconWidth + gap;
    }
    if (!text().isEmpty()) {
        painter.setPen(c.text);
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
}

// QAbstractButton handles Space itself, so only Return and Enter are added here. Repeats from a
// held key are swallowed, or one long press would click many times. animateClick shows the pressed
// state briefly before the click is emitted.
void Button::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// hovered_ is what colors() reads, so the flag has to be set before the repaint is asked for;
// leaveEvent does the reverse.
void Button::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Button::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The text stays empty, which makes the inherited paintEvent drop the gap and centre the icon.
IconButton::IconButton(IconKind icon, ButtonVariant variant, QWidget *parent)
    : Button({}, variant, parent) {
    setIconKind(icon);
}

// Replaces the text-based width with a square. minimumSizeHint in Button calls this virtual
// method, so the minimum becomes square as well.
QSize IconButton::sizeHint() const {
    return {height_(), height_()};
}

// ---- Badge -------------------------------------------------------------------------------

Badge::Badge(const QString &text, BadgeVariant variant, QWidget *parent)
    : QWidget(parent)
    , text_(text)
    , variant_(variant) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::setText(const QString &text) {
    text_ = text;
    updateGeometry();
    update();
}

// The 20 extra pixels leave 10 on each side of the text: a text 40 wide gives a badge of 60 by 22.
// The font must match the one in paintEvent.
QSize Badge::sizeHint() const {
    const QFont font = withPixelSize(this->font(), 12, true);
    return {QFontMetrics(font).horizontalAdvance(text_) + 20, 22};
}

void Badge::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    // Starts from the primary colours, so that case has nothing to do. A border left transparent
    // leads to no pen at all further down.
    QColor ground = t.primary, text = t.primaryForeground, border = Qt::transparent;
    switch (variant_) {
    case BadgeVariant::primary:
        break;
    case BadgeVariant::secondary:
        ground = t.secondary;
        text = t.secondaryForeground;
        break;
    case BadgeVariant::outline:
        ground = Qt::transparent;
        text = t.foreground;
        border = t.border;
        break;
    case BadgeVariant::destructive:
        ground = t.destructive;
        text = t.destructiveForeground;
        break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(ground);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height rounds the ends fully: at 22 high the inset box is 21 and the
    // radius 10.5.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(text);
    painter.setFont(withPixelSize(font(), 12, true));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- Switch and check box ----------------------------------------------------------------

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent) {
    // Being checkable lets QAbstractButton flip the state on a click or Space; paintEvent only
    // reads isChecked().
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Uses fixed coordinates for the 36 by 20 size that sizeHint reports, so a change of that size
// needs changes to the track, radius and thumb positions too.
void Switch::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = isChecked() ? t.primary : t.input;
    if (!isEnabled())
        track.setAlphaF(0.5f);
    const QRectF box(0.5, 0.5, 35, 19);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(box, 9.5, 9.5);
    if (hasFocus()) {
        painter.setPen(QPen(t.ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 9.5, 9.5);
    }
    // The thumb is 16 wide. Off, it covers 2 to 18; on, it covers 18 to 34, which leaves the same
    // margin of 2 inside the 36-wide track.
    const double thumbX = isChecked() ? 18 : 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? t.primaryForeground : t.background);
    painter.drawEllipse(QRectF(thumbX, 2, 16, 16));
}

CheckBox::CheckBox(const QString &text, QWidget *parent)
    : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// 16 for the box, then 8 for the gap and the text's width, or nothing more when there is no text.
// A label 50 wide gives 74. The height does not drop below 20 even with a small font.
QSize CheckBox::sizeHint() const {
    const QFont font = withPixelSize(this->font(), 14);
    const int textWidth = text().isEmpty() ? 0 : 8 + QFontMetrics(font).horizontalAdvance(text());
    return {16 + textWidth, std::max(20, QFontMetrics(font).height())};
}

void CheckBox::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the 16-high box vertically, then insets it by half a pixel for the 1-wide outline.
    // In a widget 20 high the top is (20 - 16) / 2 + 0.5 = 2.5.
    const QRectF box(0.5, (height() - 16) / 2.0 + 0.5, 15, 15);
    // Focus is shown through the border colour, and it wins over the checked colour; there is no
    // separate ring.
    painter.setPen(QPen(hasFocus() ? t.ring : (isChecked() ? t.primary : t.mutedForeground), 1));
    painter.setBrush(isChecked() ? t.primary : Qt::transparent);
    painter.drawRoundedRect(box, 4, 4);
    if (isChecked())
        paintIcon(painter, IconKind::check, box.adjusted(2, 2, -2, -2), t.primaryForeground);
    if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? t.foreground : t.mutedForeground);
        painter.setFont(withPixelSize(font(), 14));
        // 24 is the box plus the gap, the same 16 + 8 that sizeHint counts.
        painter.drawText(QRect(24, 0, width() - 24, height()), Qt::AlignVCenter, text());
    }
}

// ---- Tile --------------------------------------------------------------------------------

Tile::Tile(const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent)
    , subtitle_(subtitle) {
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A repaint is enough here, as for the trailing text: sizeHint depends only on whether there is a
// subtitle, and the title gives way to whatever else is shown.
void Tile::setLeadingIcon(std::optional<IconKind> icon) {
    leading_ = icon;
    update();
}

void Tile::setTrailingText(const QString &text) {
    trailing_ = text;
    update();
}

void Tile::setSelected(bool selected) {
    selected_ = selected;
    update();
}

// The width is only a preference, since the horizontal policy is Expanding. The two heights belong
// to the one-line and two-line layouts in paintEvent.
QSize Tile::sizeHint() const {
    return {240, subtitle_.isEmpty() ? 44 : 60};
}

// Lays out from both ends inwards: x moves right past the icon, right moves left past the trailing
// text, and title and subtitle share what remains. At 240 wide with an icon and a trailing text of
// 30, x is 44, the trailing text covers 198 to 228, right becomes 186, and the title gets 142.
void Tile::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected_ || hovered_ || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.accent);
        painter.drawRoundedRect(box, metrics::radius, metrics::radius);
    }
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), metrics::radius, t);
    int x = 12;
    if (leading_) {
        paintIcon(painter, *leading_, QRectF(x, (height() - 20) / 2.0, 20, 20), t.foreground);
        x += 32;
    }
    int right = width() - 12;
    const QFont small = withPixelSize(font(), 12);
    if (!trailing_.isEmpty()) {
        painter.setFont(small);
        const int w = painter.fontMetrics().horizontalAdvance(trailing_);
        painter.setPen(t.mutedForeground);
        painter.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter, trailing_);
        right -= w + 12;
    }
    const QFont titleFont = withPixelSize(font(), 14, true);
    painter.setFont(titleFont);
    painter.setPen(isEnabled() ? t.foreground : t.mutedForeground);
    // On a narrow tile the two ends can cross, and the clamp keeps the width from going negative.
    const int textWidth = std::max(0, right - x);
    const QString title = painter.fontMetrics().elidedText(text(), Qt::ElideRight, textWidth);
    if (subtitle_.isEmpty()) {
        painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter, title);
        return;
    }
    // The title takes rows 10 to 30 and the subtitle 30 to 48, which fit the height of 60 that
    // sizeHint gives a tile with a subtitle.
    painter.drawText(QRect(x, 10, textWidth, 20), Qt::AlignVCenter, title);
    painter.setFont(small);
    painter.setPen(t.mutedForeground);
    painter.drawText(QRect(x, 30, textWidth, 18), Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(subtitle_, Qt::ElideRight, textWidth));
}

// Tile derives from QAbstractButton and not from Button, so it repeats the handling of Return and
// Enter, including the swallowed repeats. A change to one probably belongs in both.
void Tile::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Tile::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Tile::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- Text field and select ---------------------------------------------------------------

namespace {

// Qt's line edit and combo box take their colours from the palette; the border and radius come
// from a small style sheet refreshed with the theme.
QString fieldStyle(const Theme &t, bool error, const char *type) {
    // On focus the border grows from 1 to 2 while the side padding shrinks from 10 to 9; both add
    // up to 11, so the text does not shift sideways. An error recolours the border in both states.
    // name() gives #rrggbb, so an alpha value in a theme colour has no effect here.
    return QStringLiteral("%1 { border: 1px solid %2; border-radius: 8px; padding: 0 10px; "
                          "min-height: 34px; background: %3; color: %4; "
                          "selection-background-color: %5; selection-color: %6; }"
                          "%1:focus { border: 2px solid %7; padding: 0 9px; }")
        .arg(QLatin1String(type), (error ? t.destructive : t.input).name(), t.background.name(),
             t.foreground.name(), t.primary.name(), t.primaryForeground.name(),
             (error ? t.destructive : t.ring).name());
}

// Restyles a field whenever the window's theme changes.
template <class Refresh>
void followTheme(QWidget *widget, Refresh refresh) {
    // The host may appear after the widget is made (when it is put into a window): check on
    // every polish and palette change.
    class Filter : public QObject {
    public:
        // The watched widget is the filter's parent and deletes it, so a refresh that captures the
        // widget is not kept beyond the widget's life.
        Filter(QWidget *w, Refresh r)
            : QObject(w)
            , refresh_(std::move(r)) {}
        // Runs the refresh before the widget handles the event itself, and returns false so that
        // the event still reaches it. Refreshing may happen often, so the callback has to give the
        // same result when repeated.
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish ||
                event->type() == QEvent::ParentChange)
                refresh_();
            return false;
        }

    private:
        Refresh refresh_;
    };
    widget->installEventFilter(new Filter(widget, std::move(refresh)));
}

}  // namespace

TextField::TextField(const QString &label, QWidget *parent)
    : QWidget(parent)
    , label_(plainLabel(label, this))
    , edit_(new QLineEdit(this))
    , support_(plainLabel({}, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    layout->addWidget(support_);
    // A hidden label takes no room in the layout, so a field without a label has no empty gap
    // above it.
    label_->setVisible(!label.isEmpty());
    label_->setBuddy(edit_);
    support_->setWordWrap(true);
    // Focus given to the whole field goes on to the line edit, so callers can use setFocus on the
    // TextField.
    setFocusProxy(edit_);
    // QLineEdit::textChanged also fires for changes made by code, so setText on this field emits
    // textChanged when the text differs.
    connect(edit_, &QLineEdit::textChanged, this, &TextField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &TextField::submitted);
    // The filter reacts only to later events; the direct call after it gives the field its first
    // look.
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

// The hint is kept apart in hint_, so clearing the error brings it back.
void TextField::setError(const QString &error) {
    error_ = error;
    refresh();
}

// Rebuilds everything visible from hint_, error_ and the current theme, so setters and theme
// changes can all call it in any order.
void TextField::refresh() {
    const Theme &t = themeOf(this);
    const QString style = fieldStyle(t, hasError(), "QLineEdit");
    // Setting a style sheet makes Qt restyle the widget even if the text is the same, so unchanged
    // styles are skipped.
    if (edit_->styleSheet() != style)
        edit_->setStyleSheet(style);
    QFont labelFont = label_->font();
    labelFont.setPixelSize(14);
    labelFont.setBold(true);
    label_->setFont(labelFont);
    const QString support = hasError() ? error_ : hint_;
    support_->setText(support);
    // With neither hint nor error the line is hidden and the layout closes up.
    support_->setVisible(!support.isEmpty());
    QPalette palette = support_->palette();
    palette.setColor(QPalette::WindowText, hasError() ? t.destructive : t.mutedForeground);
    support_->setPalette(palette);
    // Lets assistive tools read the hint or error together with the edit itself.
    edit_->setAccessibleDescription(support);
}

namespace {

// A combo box whose arrow is the component set's chevron.
class SelectBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The base class paints first and is done with its own painter before this one opens, as a
    // widget allows one active painter at a time. The icon then goes on top, 8 from the right
    // edge, in the 28-wide area that the style sheet in Select leaves without an arrow.
    void paintEvent(QPaintEvent *event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        paintIcon(painter, IconKind::chevronDown,
                  QRectF(width() - 24, (height() - 16) / 2.0, 16, 16),
                  themeOf(this).mutedForeground);
    }
};

}  // namespace

Select::Select(const QString &label, QWidget *parent)
    : QWidget(parent)
    , label_(plainLabel(label, this))
    , combo_(new SelectBox(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label_);
    layout->addWidget(combo_);
    label_->setVisible(!label.isEmpty());
    label_->setBuddy(combo_);
    setFocusProxy(combo_);
    connect(combo_, &QComboBox::currentIndexChanged, this, &Select::currentIndexChanged);
    QFont labelFont = label_->font();
    labelFont.setPixelSize(14);
    labelFont.setBold(true);
    label_->setFont(labelFont);
    // Unlike TextField, nothing is styled at once here: the first run comes with the polish event
    // that Qt sends before a widget is first shown.
    followTheme(this, [this] {
        const QString style = fieldStyle(themeOf(this), false, "QComboBox") +
                              QStringLiteral(" QComboBox::drop-down { border: none; width: 28px; }"
                                             " QComboBox::down-arrow { image: none; }");
        if (combo_->styleSheet() != style)
            combo_->setStyleSheet(style);
    });
}

void Select::addItem(const QString &text, const QVariant &value) {
    combo_->addItem(text, value);
}

int Select::count() const {
    return combo_->count();
}

int Select::currentIndex() const {
    return combo_->currentIndex();
}

void Select::setCurrentIndex(int index) {
    combo_->setCurrentIndex(index);
}

// Gives the value passed to addItem, or an invalid QVariant when no item is current.
QVariant Select::currentValue() const {
    return combo_->currentData();
}

QString Select::currentText() const {
    return combo_->currentText();
}

// ---- Tabs --------------------------------------------------------------------------------

class TabBar : public QWidget {
public:
    // Runs inside the initialiser list of Tabs, before pages_ is set, so it only stores the
    // pointer. The class stays outside the unnamed namespace because Tabs names it as a friend,
    // which gives it access to titles_ and current_.
    explicit TabBar(Tabs *tabs)
        : QWidget(tabs)
        , tabs_(tabs) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The 8 is the margin of 4 at both ends that tabRect starts from. Titles 40 and 60 wide give
    // tabs of 72 and 92 and a bar of 172.
    QSize sizeHint() const override {
        int width = 8;
        for (int i = 0; i < tabs_->count(); ++i)
            width += tabWidth(i);
        return {width, 40};
    }
    int tabWidth(int index) const {
        const QFont font = withPixelSize(this->font(), 14, true);
        return QFontMetrics(font).horizontalAdvance(tabs_->titles_.at(index)) + 32;
    }
    // Adds up the widths of the tabs before this one: after a first tab of 72, the second starts
    // at 76. The index must be that of an existing tab, because the title is read without a check.
    QRect tabRect(int index) const {
        int x = 4;
        for (int i = 0; i < index; ++i)
            x += tabWidth(i);
        return {x, 4, tabWidth(index), height() - 8};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &t = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.muted);
        painter.drawRoundedRect(QRectF(rect()), metrics::radius, metrics::radius);
        painter.setFont(withPixelSize(font(), 14, true));
        for (int i = 0; i < tabs_->count(); ++i) {
            const QRect box = tabRect(i);
            const bool current = i == tabs_->current_;
            if (current) {
                // The pass before left the text pen set; without this reset the tab's fill would
                // get an outline.
                painter.setPen(Qt::NoPen);
                painter.setBrush(t.background);
                painter.drawRoundedRect(QRectF(box), 6, 6);
                if (hasFocus()) {
                    painter.setPen(QPen(t.ring, 1.5));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 6, 6);
                }
            }
            painter.setPen(current ? t.foreground : t.mutedForeground);
            painter.drawText(box, Qt::AlignCenter, tabs_->titles_.at(i));
        }
    }
    // The tab rectangles do not overlap, so at most one matches. The switch happens on press, and
    // pressing the current tab changes nothing because setCurrentIndex ignores it.
    void mousePressEvent(QMouseEvent *event) override {
        for (int i = 0; i < tabs_->count(); ++i)
            if (tabRect(i).contains(event->position().toPoint()))
                tabs_->setCurrentIndex(i);
    }
    void keyPressEvent(QKeyEvent *event) override {
        const int n = tabs_->count();
        // Without tabs the modulo below would divide by zero. With at least one, current_ is not
        // negative, because addTab selects the first.
        if (n == 0)
            return QWidget::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Left:
            // Adding n before the modulo keeps the result from going negative: from tab 0 of 3, (0
            // + 3 - 1) % 3 goes round to tab 2.
            tabs_->setCurrentIndex((tabs_->current_ + n - 1) % n);
            return;
        case Qt::Key_Right:
            tabs_->setCurrentIndex((tabs_->current_ + 1) % n);
            return;
        case Qt::Key_Home:
            tabs_->setCurrentIndex(0);
            return;
        case Qt::Key_End:
            tabs_->setCurrentIndex(n - 1);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

private:
    Tabs *tabs_;
};

Tabs::Tabs(QWidget *parent)
    : QWidget(parent)
    , bar_(new TabBar(this))
    , pages_(new QStackedWidget(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::spacing);
    // Left alignment keeps the bar at its own width instead of stretching it, while the pages take
    // the remaining height.
    layout->addWidget(bar_, 0, Qt::AlignLeft);
    layout->addWidget(pages_, 1);
}

// Title and page are appended together, so one index serves both lists. This has to come before
// setCurrentIndex, which checks against count(). The first tab is selected at once and emits
// currentChanged(0). The stack becomes the page's parent.
int Tabs::addTab(const QString &title, QWidget *page) {
    titles_.append(title);
    pages_->addWidget(page);
    bar_->updateGeometry();
    if (current_ < 0)
        setCurrentIndex(0);
    bar_->update();
    return titles_.size() - 1;
}

// An index out of range or equal to the current one is ignored, so the signal means a real change.
// It comes last, when the field and the visible page already agree.
void Tabs::setCurrentIndex(int index) {
    if (index < 0 || index >= count() || index == current_)
        return;
    current_ = index;
    pages_->setCurrentIndex(index);
    bar_->update();
    emit currentChanged(index);
}

QRect Tabs::tabRect(int index) const {
    // The cast holds because bar_ is set only in the constructor, to a TabBar.
    return static_cast<TabBar *>(bar_)->tabRect(index);
}

// ---- Progress ----------------------------------------------------------------------------

CircularProgress::CircularProgress(int diameter, QWidget *parent)
    : QWidget(parent)
    , diameter_(diameter)
    , spin_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The value is the rotation in degrees, one full turn per second, repeated without end. It
    // starts in showEvent and stops in hideEvent, so a hidden spinner causes no repaints.
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool CircularProgress::spinning() const {
    return spin_->state() == QAbstractAnimation::Running;
}

void CircularProgress::showEvent(QShowEvent *event) {
    spin_->start();
    QWidget::showEvent(event);
}

void CircularProgress::hideEvent(QHideEvent *event) {
    spin_->stop();
    QWidget::hideEvent(event);
}

void CircularProgress::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A tenth of the diameter, but at least 2: a diameter of 32 gives 3.2. Half of it is then
    // taken off each side of the box, so the outer edge of the stroke stays within the diameter.
    const double stroke = std::max(2.0, diameter_ / 10.0);
    const QRectF box = QRectF(QPointF((width() - diameter_) / 2.0, (height() - diameter_) / 2.0),
                              QSizeF(diameter_, diameter_))
                           .adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(t.muted, stroke));
    painter.drawEllipse(box);
    QPen pen(t.primary, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The 90
    // puts the start at the top, and the minus sign makes it turn clockwise: at 90 degrees the
    // start is 0, three o'clock. The negative span draws 100 degrees clockwise from there.
    const int start = int(-spin_->currentValue().toDouble() * 16) + 90 * 16;
    painter.drawArc(box, start, -100 * 16);
}

LinearProgress::LinearProgress(QWidget *parent)
    : QWidget(parent)
    , sweep_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sweep_->setStartValue(0.0);
    sweep_->setEndValue(1.0);
    sweep_->setDuration(1400);
    sweep_->setLoopCount(-1);
    connect(sweep_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // value_ is still empty here, so the bar begins in its indeterminate state.
    sweep_->start();
}

// Values outside 0 to 1 are clamped, so 1.4 is stored as 1. An empty value returns to the moving
// bar; starting a sweep that is already running has no effect.
void LinearProgress::setValue(std::optional<double> fraction) {
    if (fraction)
        fraction = std::clamp(*fraction, 0.0, 1.0);
    value_ = fraction;
    if (value_)
        sweep_->stop();
    else
        sweep_->start();
    update();
}

void LinearProgress::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(0, (height() - 4) / 2.0, width(), 4);
    painter.setBrush(t.muted);
    painter.drawRoundedRect(track, 2, 2);
    painter.setBrush(t.primary);
    if (value_) {
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * *value_, 4), 2,
                                2);
    } else {
        const double phase = sweep_->currentValue().toDouble();
        const double w = track.width() * 0.35;
        // Moves from just left of the track to just past its right end, so the jump back at the
        // end of a loop is not seen. At 200 wide the bar is 70: x runs from -70 through 65 at half
        // time to 200.
        const double x = -w + (track.width() + w) * phase;
        painter.setClipRect(track);
        painter.drawRoundedRect(QRectF(x, track.top(), w, 4), 2, 2);
    }
}

}  // namespace ui
