/*
 * Shows a modal search over a page and starts the command picked there. The host widget filters
 * the whole application's key events and, on its opening key, creates a modal with a copy of its
 * actions. In the modal, each edit of the query refilters those actions and hands the result to
 * the list; keys caught at the query field and clicks reported by the list both end in choose().
 * That closes the modal before it calls the action.
 */
#include "widgets/commands/palette/command_palette.h"

#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"
#include "widgets/commands/app_command.h"
#include "widgets/commands/palette/palette_list.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace commands {

namespace {

// The palette's surface: a card that keeps clicks on itself (a click outside closes it).
class PaletteCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const ui::Theme &theme = ui::themeOf(this);
        ui::paintCard(painter, rect(), theme, 12);
        // The line between the query and the list.
        if (auto *field = findChild<QLineEdit *>()) {
            // QRect::bottom() is the last pixel row inside the field. With the field at y 1 and 48
            // high, bottom() is 48 and the line falls on row 49, the one-pixel gap that the
            // layout's spacing leaves above the list. The added 0.5 centres the pen on that row.
            const int y = field->geometry().bottom() + 1;
            painter.setPen(QPen(theme.border, 1));
            painter.drawLine(QPointF(1, y + 0.5), QPointF(width() - 1, y + 0.5));
        }
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

}  // namespace

// ---- CommandPaletteModal -----------------------------------------------------------------

CommandPaletteModal::CommandPaletteModal(QWidget *window, std::vector<PaletteAction> actions,
                                         const QString &hintText)
    : Overlay(window, ui::OverlayOptions{})
    , actions_(std::move(actions))
    , card_(new PaletteCard())
    , query_(new QLineEdit())
    , list_(new PaletteList()) {
    setObjectName(QStringLiteral("CommandPalette"));
    query_->setPlaceholderText(hintText);
    query_->setFrame(false);
    query_->setFont(ui::withPixelSize(query_->font(), 15));
    query_->setTextMargins(16, 0, 16, 0);
    query_->setFixedHeight(48);
    // The field keeps the keyboard focus, so the keys that steer the list have to be caught on
    // their way to it.
    query_->installEventFilter(this);
    auto *layout = new QVBoxLayout(card_);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    layout->addWidget(query_);
    layout->addWidget(list_);
    setContent(card_);
    applyTheme();
    if (ui::ThemeHost *host = ui::ThemeHost::of(this))
        connect(host, &ui::ThemeHost::themeChanged, this, [this] { applyTheme(); });
    connect(query_, &QLineEdit::textChanged, this, [this] { applyQuery(); });
    connect(list_, &PaletteList::chosen, this, [this](int index) { choose(index); });
    // No text change has been signalled yet, so the first fill is done by hand; the empty query
    // shows all the actions.
    applyQuery();
}

// The field sits on the card: the card's colours, no ground of its own.
void CommandPaletteModal::applyTheme() {
    const ui::Theme &theme = ui::themeOf(this);
    QPalette colors = query_->palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, theme.cardForeground);
    colors.setColor(QPalette::PlaceholderText, theme.mutedForeground);
    query_->setPalette(colors);
}

int CommandPaletteModal::currentIndex() const {
    return list_->current();
}

// shown_ and the list's rows are replaced together and must stay in the same order, because the
// index the list reports is used to look up shown_.
void CommandPaletteModal::applyQuery() {
    shown_ = filterPaletteActions(actions_, query_->text());
    list_->setActions(shown_);
    list_->setVisible(!shown_.empty());
    // The constructor also comes through here before the modal is shown; showEvent() does the
    // layout in that case.
    if (isVisible())
        layoutContent();
}

void CommandPaletteModal::choose(int index) {
    // Enter on an empty list passes -1 and leaves the palette open. The finished check keeps a
    // second Enter or click from starting another command.
    if (index < 0 || index >= int(shown_.size()) || isFinished())
        return;
    // Copied out of shown_, so the call below does not depend on the modal's own data after
    // done().
    const std::function<void()> start = shown_[std::size_t(index)].onSelect;
    // Closed first: the command runs on the page, not under the palette.
    done();
    if (start)
        start();
}

// Centres the card horizontally, an eighth of the way down, with at least 16 pixels kept at the
// sides. In a 1000 by 800 overlay it is 560 wide at x 220, y 100, and at most 684 high; in one 400
// wide it shrinks to 368. A very low overlay would make the height negative, hence the floor of 0.
void CommandPaletteModal::layoutContent() {
    const int width = std::min(cardWidth, this->width() - 32);
    const int top = std::max(16, height() / 8);
    const int wanted = card_->sizeHint().height();
    const int cardHeight = std::min(wanted, height() - top - 16);
    card_->setGeometry((this->width() - width) / 2, top, width, std::max(0, cardHeight));
}

void CommandPaletteModal::showEvent(QShowEvent *event) {
    Overlay::showEvent(event);
    layoutContent();
    // The animation is kept after it ends and marks that the fade has run, so showing the modal
    // again only lays it out.
    if (transition_)
        return;
    auto *fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    transition_ = new QPropertyAnimation(fade, "opacity", this);
    transition_->setDuration(openMs);
    transition_->setEasingCurve(QEasingCurve::Linear);
    transition_->setStartValue(0.0);
    transition_->setEndValue(1.0);
    // Standing without the effect once shown: the field and list draw directly again.
    connect(transition_, &QPropertyAnimation::finished, this,
            [this] { setGraphicsEffect(nullptr); });
    transition_->start();
}

// Returning true keeps a handled key from the field. Other keys go on to the base class, so typing
// still edits the query.
bool CommandPaletteModal::eventFilter(QObject *watched, QEvent *event) {
    if (watched == query_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up:
            list_->moveBy(-1);
            return true;
        case Qt::Key_Down:
            list_->moveBy(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            choose(list_->current());
            return true;
        case Qt::Key_Escape:
            dismiss();
            return true;
        default:
            break;
        }
    }
    return Overlay::eventFilter(watched, event);
}

// ---- CommandPalette ----------------------------------------------------------------------

CommandPalette::CommandPalette(QWidget *child, PaletteConfig config, QWidget *parent)
    : QWidget(parent)
    , config_(std::move(config)) {
    setObjectName(QStringLiteral("CommandPaletteHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // The opening key must win over a focused field below that would take it (a line edit's
    // Ctrl+K), so it is looked at before any widget of the page sees it.
    qApp->installEventFilter(this);
}

CommandPalette::~CommandPalette() {
    // The guarded pointer is null once the modal has been deleted, so only a live, unfinished
    // modal is ended here.
    if (modal_ && !modal_->isFinished())
        modal_->done();
}

void CommandPalette::open() {
    // A finished modal that has not been deleted yet does not block a new one. The new modal takes
    // a copy of the actions, so setActions() while it is open affects the next opening.
    if (modal_ && !modal_->isFinished())
        return;
    modal_ = new CommandPaletteModal(this, actions_, config_.hintText);
    modal_->open();
}

// The search starts at the widget itself, so a palette passed in returns itself; with nested
// palettes the innermost wins.
CommandPalette *CommandPalette::enclosing(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *palette = qobject_cast<CommandPalette *>(const_cast<QWidget *>(w)))
            return palette;
    return nullptr;
}

bool CommandPalette::eventFilter(QObject *watched, QEvent *event) {
    // The filter sits on the application and sees events for windows and other objects too; the
    // cast below is valid only for widgets.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto *target = static_cast<QWidget *>(watched);
    // isAncestorOf() is false across window boundaries, so the key pressed in a separate dialog
    // does not open this palette.
    if (target != this && !isAncestorOf(target))
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!shortcutMatches(config_.openingKey, key->key(), key->modifiers()))
        return QWidget::eventFilter(watched, event);
    // The key is consumed even when open() finds the palette already open.
    open();
    return true;
}

}  // namespace commands
