/*
 * Builds a scrolling card of clickable character tiles from a static table of groups. The panel
 * makes a section for each group and the section a tile for each character, while one callback is
 * copied down through both and called with the tile's text on a click. No layout manages the
 * tiles: the section works out its columns from its width, and its height, its tile positions and
 * the panel's size hint must all follow that same arithmetic.
 */
#include "shared/rich_content/toolbar/special_character_panel.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace rich_content {

namespace {

QFont semiBold(QFont font, int pixels) {
    font.setPixelSize(pixels);
    font.setWeight(QFont::DemiBold);
    return font;
}

constexpr int cornerInset = ui::metrics::radius / 2;

// Both ends are included: 0x03B1 to 0x03C9 is 25 code points, and leaving out 0x03C2 gives 24
// strings.
QStringList codePoints(char32_t first, char32_t last, char32_t skipped) {
    QStringList result;
    for (char32_t c = first; c <= last; ++c)
        if (c != skipped)
            result.append(QString::fromUcs4(&c, 1));
    return result;
}

}  // namespace

// ---- CharTile ----------------------------------------------------------------------------

CharTile::CharTile(const QString &character, CharacterSelected onTap, QWidget *parent)
    : ui::Pressable(parent) {
    setText(character);
    setFixedSize(side, side);
    setAccessibleName(character);
    // An empty callback makes a click do nothing; calling it unchecked would throw
    // std::bad_function_call.
    connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
        if (onTap)
            onTap(text());
    });
}

void CharTile::paintEvent(QPaintEvent *) {
    const ui::Theme &t = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel pen on whole pixels inside the widget: for a side of
    // 36 the box runs from 0.5 to 35.5 and its stroke covers 0 to 36.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(isHighlighted() ? t.ring : t.border, 1));
    painter.setBrush(isHighlighted() ? t.accent : t.card);
    painter.drawRoundedRect(box, ui::metrics::radius - 2, ui::metrics::radius - 2);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()), ui::metrics::radius - 2, t);
    painter.setFont(semiBold(font(), 18));
    painter.setPen(isHighlighted() ? t.accentForeground : t.cardForeground);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- CharSection -------------------------------------------------------------------------

CharSection::CharSection(const QString &title, const QStringList &characters,
                         CharacterSelected onSelected, QWidget *parent)
    : QWidget(parent)
    , title_(ui::plainLabel(title, this)) {
    title_->setFont(semiBold(font(), 12));
    // The section owns the tiles as their Qt parent. Their order in tiles_ is the reading order
    // that resizeEvent() turns into rows and columns.
    for (const QString &character : characters)
        tiles_.push_back(new CharTile(character, onSelected, this));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString CharSection::title() const {
    return title_->text();
}

int CharSection::titleHeight() const {
    return title_->sizeHint().height();
}

// n tiles need n * 36 + (n - 1) * 4 pixels, so one gap is added to the width before dividing: 336
// gives 340 / 40 = 8 columns. The minimum of 1 keeps the callers from dividing by zero in a very
// narrow section.
int CharSection::columnsFor(int width) const {
    return std::max(1, (width + tileGap) / (CharTile::side + tileGap));
}

int CharSection::heightForWidth(int width) const {
    const int count = int(tiles_.size());
    const int columns = columnsFor(width);
    // Rounds up so that a part-filled row counts: 24 tiles in 8 columns give 31 / 8 = 3 rows, 3 *
    // 36 + 2 * 4 = 116 pixels high. Without tiles the grid adds nothing.
    const int rows = (count + columns - 1) / columns;
    const int grid = rows > 0 ? rows * CharTile::side + (rows - 1) * tileGap : 0;
    return titleHeight() + ui::space::xs + grid;
}

QSize CharSection::sizeHint() const {
    const int width = SpecialCharacterPanel::maxWidth - 2 * SpecialCharacterPanel::padding;
    return {width, heightForWidth(width)};
}

void CharSection::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Must stay in step with heightForWidth(), or the last row is cut off. With 8 columns the tile
    // at index 9 lands in column 1 of row 1, at x = 40 and y = top + 40.
    title_->setGeometry(0, 0, width(), titleHeight());
    const int columns = columnsFor(width());
    const int top = titleHeight() + ui::space::xs;
    for (int i = 0; i < int(tiles_.size()); ++i)
        tiles_[i]->move((i % columns) * (CharTile::side + tileGap),
                        top + (i / columns) * (CharTile::side + tileGap));
}

// ---- SpecialCharacterPanel ---------------------------------------------------------------

const std::vector<SpecialCharacterGroup> &specialCharacterGroups() {
    // U+03C2 and U+03A2: the final sigma and the unassigned place beside Σ.
    static const std::vector<SpecialCharacterGroup> groups{
        {QStringLiteral("希腊字母（小写）"), codePoints(0x03B1, 0x03C9, 0x03C2)},
        {QStringLiteral("希腊字母（大写）"), codePoints(0x0391, 0x03A9, 0x03A2)},
        {QStringLiteral("常用符号"),
         QString::fromUtf8("± × ÷ √ ∞ ≠ ≤ ≥ ≈ ∑ ∏ ∫ ∂ ∇ ∈ ∉ ∅ ∩ ∪ ⊂ ⊃ ⊆ ⊇ → ← ↔ ⇒ ⇐ ⇔")
             .split(u' ')},
    };
    return groups;
}

SpecialCharacterPanel::SpecialCharacterPanel(CharacterSelected onSelected, QWidget *parent)
    : QWidget(parent)
    , scroll_(new QScrollArea()) {
    auto *column = new QWidget();
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(padding, padding, padding, padding);
    columnLayout->setSpacing(ui::space::lg);
    for (const SpecialCharacterGroup &group : specialCharacterGroups()) {
        auto *section = new CharSection(group.title, group.characters, onSelected);
        sections_.push_back(section);
        columnLayout->addWidget(section);
    }
    // Takes up spare height, so that short content stays at the top.
    columnLayout->addStretch(1);

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column follows the viewport's width, so the sections wrap anew instead of needing to
    // scroll sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(column);
    // The card shows through (setWidget turns the fill on).
    column->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    // The card's border on the left; the scroll bar stays clear of the rounded corners.
    layout->setContentsMargins(1, cornerInset, cornerInset, cornerInset);
    layout->addWidget(scroll_);
}

CharTile *SpecialCharacterPanel::tileOf(const QString &character) const {
    for (CharSection *section : sections_)
        for (CharTile *tile : section->tiles())
            if (tile->character() == character)
                return tile;
    return nullptr;
}

QSize SpecialCharacterPanel::sizeHint() const {
    // Room for a scroll bar is kept so that the rows do not change when one appears.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Takes off the same margins the constructor sets, since a wrong width here could give another
    // row count and so a wrong height.
    const int inner = maxWidth - 1 - cornerInset - 2 * padding - scrollBar;
    int height = 2 * cornerInset + 2 * padding;
    for (CharSection *section : sections_)
        height += section->heightForWidth(inner);
    // The layout's spacing lies between sections, so three of them add two gaps; the maximum
    // covers an empty list.
    height += ui::space::lg * std::max(0, int(sections_.size()) - 1);
    return {maxWidth, std::min(height, maxHeight)};
}

void SpecialCharacterPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    ui::paintCard(painter, rect(), ui::themeOf(this), ui::metrics::radius);
}

}  // namespace rich_content
