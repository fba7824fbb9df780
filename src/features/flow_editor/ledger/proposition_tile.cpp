/*
 * Builds and paints one row of the ledger: the wording on one line, a link chip or a link count,
 * the edit and delete buttons and a grip for dragging. The tile changes no data; clicks, double
 * clicks and drags leave through the callbacks given to its constructor. Drags are followed in the
 * tile's event filter, which watches the grip from press to release. estimatedHeight gives a row's
 * height without building the row, so it has to agree with the constructor's layout; both draw on
 * contentOptions and the size constants here.
 */
#include "features/flow_editor/ledger/proposition_tile.h"

#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "shared/solution_flow/proposition_content_renderer.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace flow_editor::detail {

namespace {

// Also counts in estimatedHeight, as do the grip's height and the row padding.
constexpr int chipHeight = 22;
constexpr int chipGlyph = 12;

QFont chipFont() {
    QFont font;
    font.setPixelSize(10);
    return font;
}

// A padlock: the body and its shackle, drawn in the box.
void paintLock(QPainter &painter, const QRectF &box, const QColor &color) {
    // Saved and restored, so that the caller's pen and brush come back unchanged.
    painter.save();
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // In a box 12 wide and high, the body starts at 1.8, 5.4 and measures 8.4 by 6.
    const QRectF body(box.left() + box.width() * 0.15, box.top() + box.height() * 0.45,
                      box.width() * 0.7, box.height() * 0.5);
    painter.drawRoundedRect(body, 1.5, 1.5);
    // In the same box the shackle's ellipse runs from 0.6 to 10.2, so its middle is at 5.4, right
    // at the body's top edge, where the half arc ends.
    const QRectF shackle(box.left() + box.width() * 0.3, box.top() + box.height() * 0.05,
                         box.width() * 0.4, box.height() * 0.8);
    // Qt counts arcs in sixteenths of a degree from three o'clock, counter-clockwise, so this is
    // the upper half.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.left(), shackle.center().y()),
                     QPointF(shackle.left(), body.top()));
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()),
                     QPointF(shackle.right(), body.top()));
    painter.restore();
}

constexpr int handleWidth = 16;
constexpr int handleHeight = 24;
// The row's margins above and below its tallest part.
constexpr int rowPadding = 4;

// One line of the wording, in italics when there is none.
solution_flow::PropositionContentOptions
contentOptions(const protocol::SolutionProposition &proposition) {
    // The constructor and estimatedHeight both take their options from here, so a row is measured
    // with the font it is shown in.
    const auto start = node_editing::propositionToStartTitle(proposition);
    const bool empty = !start || start->title.isEmpty();
    QFont font;
    font.setPixelSize(13);
    if (empty)
        font.setItalic(true);
    return {.style = {.font = font, .color = std::nullopt},
            .maxLines = 1,
            .prefix = std::nullopt,
            .emptyText = QStringLiteral("（空命题）")};
}

// Two columns of three dots: a row's grip.
class TileDragHandle : public QWidget {
public:
    explicit TileDragHandle(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(handleWidth, handleHeight);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::themeOf(this).mutedForeground);
        // The dots' centres lie at x 5.5 and 10.5 and at y 7, 12 and 17, which centres the grip in
        // its 16 by 24 box.
        for (int column = 0; column < 2; ++column)
            for (int row = 0; row < 3; ++row)
                painter.drawEllipse(QPointF(5.5 + column * 5, 7 + row * 5), 1.5, 1.5);
    }
};

}  // namespace

LedgerGlyphButton::LedgerGlyphButton(ui::IconKind icon, int size, QWidget *parent)
    : ui::Pressable(parent)
    , icon_(icon)
    , size_(size) {
    // Makes Qt repaint the button when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void LedgerGlyphButton::setEmphasised(bool emphasised) {
    emphasised_ = emphasised;
    update();
}

void LedgerGlyphButton::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHighlighted() && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accent);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    // The icon keeps 3 pixels free on each side, so a button of 26 shows it at 20. Emphasis shows
    // only while the button is enabled.
    ui::paintIcon(painter, icon_, QRectF(rect()).adjusted(3, 3, -3, -3),
                  emphasised_ && isEnabled() ? theme.primary : theme.mutedForeground);
}

// A disabled reason outweighs the link flag: a proposition in use shows as in use and not merely
// as linked.
_LinkStateChip::_LinkStateChip(bool isLinked, std::function<void()> onToggle,
                               std::optional<QString> disabledReason, QWidget *parent)
    : ui::Pressable(parent)
    , state_(disabledReason ? State::inUse
             : isLinked     ? State::linked
                            : State::unlinked)
    , onToggle_(std::move(onToggle)) {
    setAttribute(Qt::WA_Hover);
    setFont(chipFont());
    // Comes after setFont, because sizeHint measures the label in the chip's font; the label in
    // turn depends on state_, set above.
    setFixedSize(sizeHint());
    QString tip;
    switch (state_) {
    case State::inUse:
        // There is a value here, as this state is chosen only when a reason was given.
        tip = *disabledReason;
        break;
    case State::linked:
        tip = QStringLiteral("点击移出当前环节，该命题将不可插入");
        break;
    case State::unlinked:
        tip = QStringLiteral("点击引入当前环节，使该命题可插入到正文中");
        break;
    }
    tooltip_ = new ui::Tooltip(this, tip);
    // A chip in use stays enabled but has no click handler, so it does nothing when clicked and
    // can still show its tip.
    if (state_ != State::inUse) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (onToggle_)
                onToggle_();
        });
    }
}

QString _LinkStateChip::label() const {
    switch (state_) {
    case State::inUse:
        return QStringLiteral("使用中");
    case State::linked:
        return QStringLiteral("已引入");
    case State::unlinked:
        return QStringLiteral("未引入");
    }
    return {};
}

QSize _LinkStateChip::sizeHint() const {
    // Left margin, glyph, gap, label and right margin: 32 pixels and the label. paintEvent places
    // its parts by the same 8 and 4, so change them together.
    return {8 + chipGlyph + 4 + fontMetrics().horizontalAdvance(label()) + 8, chipHeight};
}

void _LinkStateChip::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = Qt::transparent;
    QColor edge = theme.border;
    QColor ink = theme.mutedForeground;
    if (state_ == State::inUse) {
        ground = theme.muted;
    } else if (state_ == State::linked) {
        ground = theme.primary;
        ground.setAlphaF(0.1f);
        edge = theme.primary;
        ink = theme.primary;
    }
    // An unlinked chip has a transparent ground, which darkening would leave invisible, so it
    // takes the accent colour; the tint of a linked chip is darkened a little.
    if (state_ != State::inUse && isHighlighted())
        ground = ground.alpha() ? ground.darker(105) : theme.accent;
    painter.setPen(QPen(edge, 1));
    painter.setBrush(ground);
    // Half a pixel in, so that the one-pixel border falls on whole pixels and is not cut at the
    // edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QRectF glyph(8, (height() - chipGlyph) / 2.0, chipGlyph, chipGlyph);
    if (state_ == State::inUse)
        paintLock(painter, glyph, ink);
    else
        ui::paintIcon(painter, state_ == State::linked ? ui::IconKind::check : ui::IconKind::plus,
                      glyph, ink);
    painter.setPen(ink);
    // The label starts at 24: margin 8, glyph 12, gap 4.
    painter.drawText(QRectF(glyph.right() + 4, 0, width() - glyph.right() - 4, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, label());
}

// disabledReason is copied into its member, not moved, because the chip made further down takes
// the parameter itself. The proposition is moved, so the body reads proposition_.
_PropositionTile::_PropositionTile(std::shared_ptr<const protocol::SolutionProposition> proposition,
                                   int index, bool isLinked, std::optional<QString> disabledReason,
                                   std::function<void()> onToggleLink,
                                   std::function<void()> onDelete, std::function<void()> onEdit,
                                   TileDragEvents drag, QWidget *parent)
    : QWidget(parent)
    , proposition_(std::move(proposition))
    , index_(index)
    , isLinked_(isLinked)
    , disabledReason_(disabledReason)
    , onEdit_(std::move(onEdit))
    , drag_(std::move(drag)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, rowPadding, 4, rowPadding);
    row->setSpacing(6);

    content_ = new solution_flow::PropositionContentRenderer(*proposition_,
                                                             contentOptions(*proposition_), this);
    // Mouse events go to the innermost widget under the pointer, so the wording's children are
    // watched as well; otherwise a double click on one of them might not open the editor.
    content_->installEventFilter(this);
    for (QWidget *child : content_->findChildren<QWidget *>())
        child->installEventFilter(this);
    row->addWidget(content_, 1, Qt::AlignVCenter);

    // Without a toggle there is no segment to link to, and the row tells how many segments link
    // the proposition.
    if (!onToggleLink) {
        linkCount_ = new ui::ToneLabel(QString::number(proposition_->linkedSegmentIds.size()) +
                                           QStringLiteral(" 步引入"),
                                       ui::LabelTone::muted, this);
        QFont small = linkCount_->font();
        small.setPixelSize(10);
        linkCount_->setFont(small);
        row->addWidget(linkCount_);
    } else {
        chip_ =
            new _LinkStateChip(isLinked, std::move(onToggleLink), std::move(disabledReason), this);
        row->addWidget(chip_);
    }

    edit_ = new ui::IconButton(ui::IconKind::edit, ui::ButtonVariant::ghost, this);
    edit_->setButtonSize(ui::ButtonSize::small);
    edit_->setIconSize({16, 16});
    new ui::Tooltip(edit_, QStringLiteral("编辑命题"));
    // onEdit_ is a member because a double click on the wording uses it too; onDelete has this one
    // use and lives in its button's handler.
    connect(edit_, &QAbstractButton::clicked, this, [this] {
        if (onEdit_)
            onEdit_();
    });
    row->addWidget(edit_);

    delete_ = new ui::IconButton(ui::IconKind::trash, ui::ButtonVariant::destructiveGhost, this);
    delete_->setButtonSize(ui::ButtonSize::small);
    delete_->setIconSize({16, 16});
    new ui::Tooltip(delete_, QStringLiteral("删除此命题"));
    connect(delete_, &QAbstractButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    row->addWidget(delete_);

    handle_ = new TileDragHandle(this);
    // The grip only paints itself; eventFilter below does the dragging, as the tile knows the
    // index and holds the callbacks.
    handle_->installEventFilter(this);
    row->addWidget(handle_);
}

// Lets the list lay out rows that have no tile yet. Whatever makes a row taller in the constructor
// has to be counted here as well.
int _PropositionTile::estimatedHeight(const protocol::SolutionProposition &proposition,
                                      const QFont &ambientFont) {
    const solution_flow::PropositionContentOptions options = contentOptions(proposition);
    // The row shows the start of the wording: only a formula there makes it taller.
    const auto start = node_editing::propositionToStartTitle(proposition);
    bool formulas = false;
    if (start && rich_text::isTitleDelta(start->title))
        for (const rich_text::TitleRun &run : rich_text::titleRuns(start->title))
            formulas = formulas || run.kind == rich_text::TitleRun::Kind::formula;
    double wording = 0;
    if (formulas) {
        // Laid out without a width limit, so the height does not depend on how wide the list is.
        wording = solution_flow::layoutPropositionContent(proposition, options, ambientFont,
                                                          std::numeric_limits<double>::infinity())
                      .size.height();
    } else {
        // A line of text alone is as tall as its font, whatever it says: no shaping needed.
        const QFontMetricsF metrics(options.style.fontOver(ambientFont));
        wording = metrics.ascent() + metrics.descent();
    }
    // The buttons are the tallest part unless a formula in the wording is taller.
    const int parts = std::max({ui::metrics::smallControlHeight, chipHeight, handleHeight});
    // Rounded up so that no part of a formula is cut: one 50.2 high counts as 51 and, with no
    // taller control beside it, makes a row of 59.
    return std::max(parts, int(std::ceil(wording))) + 2 * rowPadding;
}

void _PropositionTile::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = theme.muted;
    ground.setAlphaF(0.5f);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

bool _PropositionTile::eventFilter(QObject *watched, QEvent *event) {
    if (watched == handle_) {
        // Cast before the type is known, but read only in the mouse cases below.
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                // Qt keeps sending mouse events to the pressed widget until the release, so the
                // drag goes on outside the grip. While this is set, isDragging keeps the list from
                // dropping the tile when it scrolls out of view.
                dragging_ = true;
                handle_->setCursor(Qt::ClosedHandCursor);
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (dragging_ && drag_.moved)
                drag_.moved(index_, mouse->globalPosition().toPoint());
            // Moves are swallowed only during a drag; others go on to the grip.
            return dragging_;
        case QEvent::MouseButtonRelease:
            if (dragging_ && mouse->button() == Qt::LeftButton) {
                // Ended before the drop is reported, because the tile may not exist afterwards.
                dragging_ = false;
                handle_->setCursor(Qt::OpenHandCursor);
                // May rebuild the list, this row with it: the last thing done here.
                if (drag_.dropped)
                    drag_.dropped(index_, mouse->globalPosition().toPoint());
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
    // What is left comes from the wording or its children. Without an edit callback the double
    // click passes through.
    if (event->type() == QEvent::MouseButtonDblClick && onEdit_) {
        onEdit_();
        return true;
    }
    return false;
}

}  // namespace flow_editor::detail
