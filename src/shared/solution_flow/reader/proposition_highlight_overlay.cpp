/*
 * Floats over the bottom left of its parent and lets a reader pick a proposition to follow, shown
 * either as a round button or as a panel with a list. The tracker holds the state that counts:
 * clicks only call it, and its listener then runs refresh, which brings the widgets in line with
 * it. setInputs is the way in for new data; it rebuilds what changed and ends in refresh as well.
 * It creates the button and the panel on its first call, and refresh relies on both being there. A
 * change of height leads through resizeEvent to keepPlace, which holds the bottom edge still.
 */
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"

#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/scroll_into_view.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/proposition_content_renderer.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace solution_flow {

namespace {

const QString panelTitle = QStringLiteral("命题追踪");
const QString noUseText = QStringLiteral("无出现");
const QString unusedNote = QStringLiteral("该命题尚未在任何环节中使用");
const QString exitText = QStringLiteral("退出高亮");
const QString emptyPropositionText = QStringLiteral("（空命题）");

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with a factor
// of 0.4 ends at 0.2.
QColor overlayAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

void paintSoftShadow(QPainter &painter, const QRectF &shape, double radius, const QColor &color,
                     int spread) {
    // A few widening translucent rims: light enough for a small overlay painted rarely.
    painter.setPen(Qt::NoPen);
    // Rims are drawn from the widest inwards and overlap, so the shade is densest next to the
    // shape. With spread 3 and alpha 0.12 each rim has 0.04: the outer edge gets one layer, the
    // inner part three. The shift of 2 makes the shadow fall downwards. The painter is left
    // without a pen and with the rim's brush, so callers set both before drawing the shape itself.
    for (int i = spread; i > 0; --i) {
        QColor rim = color;
        rim.setAlphaF(float(color.alphaF() / spread));
        painter.setBrush(rim);
        painter.drawRoundedRect(shape.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }
}

// Ids are compared as text in this overlay, so rows, activation and the search for the followed
// proposition must all use this one form without braces.
QString idText(const protocol::SolutionProposition &proposition) {
    return proposition.id.toString(QUuid::WithoutBraces);
}

}  // namespace

// The collapsed overlay: a round bulb button, with the count badge unless compact.
class PropositionHighlightOverlay::RoundButton : public QAbstractButton {
public:
    RoundButton(bool compact, QWidget *parent)
        : QAbstractButton(parent)
        , compact_(compact) {
        setObjectName(QStringLiteral("proposition-tracker-collapsed-button"));
        setCursor(Qt::PointingHandCursor);
        // The widget is larger than its circle to leave room for the shadow: 40 + 2 * 4 = 48 a
        // side, or 34 + 8 = 42 when compact.
        const int side = diameter() + 2 * shadowRoom;
        setFixedSize(side, side);
    }
    int diameter() const { return compact_ ? 34 : 40; }
    int iconSide() const { return compact_ ? 18 : 20; }
    bool compact() const { return compact_; }
    static constexpr int shadowRoom = 4;

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(shadowRoom, shadowRoom, diameter(), diameter());
        paintSoftShadow(painter, circle, diameter() / 2.0,
                        overlayAlpha(theme.foreground, compact_ ? 0.06 : 0.12), 3);
        painter.setBrush(compact_ ? overlayAlpha(theme.background, 0.85) : theme.background);
        painter.setPen(QPen(overlayAlpha(theme.border, compact_ ? 0.6 : 1.0), 1));
        // The half pixel inset keeps the one pixel outline inside the circle's bounds and on pixel
        // centres.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        const QColor ink = compact_ ? overlayAlpha(theme.mutedForeground, 0.7) : theme.primary;
        const QRectF icon(circle.center() - QPointF(iconSide() / 2.0, iconSide() / 2.0),
                          QSizeF(iconSide(), iconSide()));
        ui::paintIcon(painter, ui::IconKind::lightbulb, icon, ink);
    }

private:
    bool compact_;
};

// One proposition of the list; the active one tinted, with a filled bulb and semi-bold text.
class PropositionHighlightOverlay::Row : public QAbstractButton {
public:
    Row(const protocol::SolutionProposition &proposition, QWidget *parent)
        : QAbstractButton(parent)
        , id_(idText(proposition)) {
        setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(this);
        // The left margin keeps the text clear of the bulb that paintEvent draws: 8 before it, 14
        // for the icon and 6 after it, 28 in all. A change here has to be matched there.
        line->setContentsMargins(8 + 14 + 6, 6, 8, 6);
        QFont font;
        font.setPixelSize(13);
        content_ = new PropositionContentRenderer(
            proposition, {{font, std::nullopt}, 1, std::nullopt, emptyPropositionText}, this);
        // The content covers most of the row; without this it would take the presses meant for the
        // button beneath it.
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(content_, 1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    const QString &id() const { return id_; }
    bool isActive() const { return active_; }
    // Restyles the existing title rather than building a new one, since refresh calls this for all
    // rows each time it runs. An empty proposition has no title view, so for it just the tint and
    // the bulb change.
    void setActive(bool active) {
        active_ = active;
        const ui::Theme &theme = ui::themeOf(this);
        QFont font;
        font.setPixelSize(13);
        font.setWeight(active ? QFont::DemiBold : QFont::Normal);
        if (auto *title = content_->titleView())
            title->setTextStyle(mindmap::TitleTextStyle{
                // No colour means the theme's own text colour, so a row that stops being active
                // loses the primary tint.
                font, active ? std::optional<QColor>(theme.primary) : std::nullopt});
        update();
    }
    QSize sizeHint() const override {
        // The 12 added to the content's height are the layout's top and bottom margins of 6.
        return {PropositionHighlightOverlay::panelMaxWidth - 16,
                content_->sizeHint().height() + 12};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (active_) {
            painter.setPen(QPen(overlayAlpha(theme.primary, 0.4), 1));
            painter.setBrush(overlayAlpha(theme.primary, 0.1));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        } else if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.accent);
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QRectF icon(8, (height() - 14) / 2.0, 14, 14);
        ui::paintIcon(painter, active_ ? ui::IconKind::lightbulbFilled : ui::IconKind::lightbulb,
                      icon, active_ ? theme.primary : theme.mutedForeground);
    }

private:
    QString id_;
    bool active_ = false;
    PropositionContentRenderer *content_ = nullptr;
};

// The panel's card: the background colour inside a border, with rounded corners.
class HighlightPanelFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card is drawn smaller than the widget so that the shadow has room, with more of it
        // at the bottom because the shadow is shifted down.
        const QRectF card = QRectF(rect()).adjusted(3, 2, -3, -4);
        paintSoftShadow(painter, card, 10, overlayAlpha(theme.foreground, 0.1), 3);
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.background);
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// The parent is watched because its resizing moves the bottom edge this overlay hangs on.
// setInputs comes last, as it puts the button and the panel into stack_.
PropositionHighlightOverlay::PropositionHighlightOverlay(Inputs inputs, QWidget *parent)
    : QWidget(parent) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Always as large as what it shows: the button, or the panel at its full height.
    stack_->setSizeConstraint(QLayout::SetFixedSize);
    if (parent)
        parent->installEventFilter(this);
    setInputs(std::move(inputs));
}

// The event is passed on, not consumed, so the parent still handles its own resize.
bool PropositionHighlightOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        keepPlace();
    return QWidget::eventFilter(watched, event);
}

// The position depends on the overlay's own height, so it is worked out again when the panel opens
// or closes. keepPlace moves without resizing, so this does not call itself again.
void PropositionHighlightOverlay::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    keepPlace();
}

void PropositionHighlightOverlay::keepPlace() {
    // Anchored at the bottom left: a panel opening grows upwards.
    if (QWidget *canvas = parentWidget())
        move(leftInset, canvas->height() - bottomInset - height());
}

// The listener captures this, so it must be gone before the overlay is. The tracker is not owned
// and is called here, so it has to outlive the overlay or be replaced through setInputs while it
// still lives.
PropositionHighlightOverlay::~PropositionHighlightOverlay() {
    if (inputs_.tracker && listenerId_ >= 0)
        inputs_.tracker->removeListener(listenerId_);
}

// Takes the listener off the tracker still held in inputs_ and adds one to the tracker given, so
// it has to run before inputs_ is overwritten. A null tracker leaves listenerId_ at -1.
void PropositionHighlightOverlay::listen(node_editing::PropositionTracker *tracker) {
    if (inputs_.tracker && listenerId_ >= 0)
        inputs_.tracker->removeListener(listenerId_);
    listenerId_ = -1;
    if (!tracker)
        return;
    listenerId_ = tracker->addListener([this] {
        const auto active = inputs_.tracker->activePropositionId();
        refresh();
        // The list scrolls here only when another proposition became active, so a notice that
        // leaves the active id alone does not pull the list away from where the reader left it.
        if (active != rememberedActiveId_) {
            rememberedActiveId_ = active;
            scrollToActiveLater();
        }
    });
}

void PropositionHighlightOverlay::setInputs(Inputs inputs) {
    // The three comparisons need the old inputs and must stand before the move below. The tests
    // for a missing listener, button or panel make the first call build everything even when the
    // inputs equal the defaults.
    const bool newTracker = inputs.tracker != inputs_.tracker || listenerId_ < 0;
    const bool compactChanged = inputs.compact != inputs_.compact || !button_;
    const bool listChanged = inputs.propositions != inputs_.propositions || !panel_;
    auto *tracker = inputs.tracker;
    if (newTracker)
        listen(tracker);
    inputs_ = std::move(inputs);
    if (newTracker) {
        // Only a panel shown for the first time scrolls to what was active before it.
        scrolledOnce_ = button_ != nullptr;
        // Taking over the id that is active now keeps the new tracker's first notice from looking
        // like a change of proposition.
        rememberedActiveId_ = tracker ? tracker->activePropositionId() : std::nullopt;
    }
    if (compactChanged) {
        delete button_;
        button_ = new RoundButton(inputs_.compact, this);
        connect(button_, &QAbstractButton::clicked, this, [this] {
            if (inputs_.tracker)
                inputs_.tracker->toggleExpanded();
        });
        // The badge was a child of the deleted button and went with it, so the pointer must not be
        // kept. In compact mode it stays null.
        badge_ = nullptr;
        if (!inputs_.compact) {
            auto *badge = new QLabel(button_);
            badge->setObjectName(QStringLiteral("proposition-tracker-badge"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setFixedSize(16, 16);
            // With a button 48 wide this gives x = 48 - 4 - 16 + 2 = 30 and y = 2, so the badge
            // reaches 2 pixels beyond the circle at the top and at the right.
            badge->move(button_->width() - RoundButton::shadowRoom - 16 + 2,
                        RoundButton::shadowRoom - 2);
            badge_ = badge;
        }
        // Index 0 keeps a remade button ahead of a panel that is already in the stack.
        stack_->insertWidget(0, button_, 0, Qt::AlignLeft | Qt::AlignBottom);
    }
    // New rows start inactive, so they must exist before refresh marks the active one.
    if (listChanged)
        rebuildRows();
    refresh();
}

// Builds the panel's frame and controls once, on the first call, and the rows anew on each call.
// The controls can therefore keep their connections while the list changes.
void PropositionHighlightOverlay::rebuildRows() {
    if (!panel_) {
        panel_ = new HighlightPanelFrame(this);
        panel_->setObjectName(QStringLiteral("proposition-tracker-panel"));
        panel_->setAutoFillBackground(false);
        panel_->setMaximumWidth(panelMaxWidth);
        panel_->setFixedWidth(panelMaxWidth);
        auto *column = new QVBoxLayout(panel_);
        column->setContentsMargins(12, 10, 12, 12);
        column->setSpacing(6);

        auto *header = new QHBoxLayout;
        auto *bulb = new QLabel(panel_);
        bulb->setPixmap(
            ui::makeIcon(ui::IconKind::lightbulb, ui::themeOf(this).primary).pixmap(16, 16));
        header->addWidget(bulb);
        auto *title = new ui::ToneLabel(panelTitle, ui::LabelTone::foreground, panel_);
        QFont titleFont = title->font();
        titleFont.setPixelSize(13);
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        header->addWidget(title, 1);
        auto *collapse =
            new ui::IconButton(ui::IconKind::chevronUp, ui::ButtonVariant::ghost, panel_);
        collapse->setObjectName(QStringLiteral("proposition-tracker-collapse"));
        // This is the same toggle as the round button's: the tracker keeps the expanded state, and
        // refresh decides which of the two widgets is seen.
        connect(collapse, &ui::Button::clicked, this, [this] {
            if (inputs_.tracker)
                inputs_.tracker->toggleExpanded();
        });
        header->addWidget(collapse);
        column->addLayout(header);

        list_ = new QScrollArea(panel_);
        list_->setFrameShape(QFrame::NoFrame);
        list_->setWidgetResizable(true);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setMaximumHeight(listMaxHeight);
        column->addWidget(list_);

        activeSection_ = new QWidget(panel_);
        auto *active = new QVBoxLayout(activeSection_);
        active->setContentsMargins(0, 0, 0, 0);
        active->setSpacing(4);
        auto *divider = new QWidget(activeSection_);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette line = divider->palette();
        line.setColor(QPalette::Window, ui::themeOf(this).border);
        divider->setPalette(line);
        active->addWidget(divider);
        // The followed proposition read whole, when the rows and the chips show only its start:
        // a reader asks for it by following the proposition.
        wordingArea_ = new QScrollArea(activeSection_);
        wordingArea_->setObjectName(QStringLiteral("proposition-tracker-wording"));
        wordingArea_->setFrameShape(QFrame::NoFrame);
        wordingArea_->setWidgetResizable(true);
        wordingArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        wordingArea_->setMaximumHeight(wordingMaxHeight);
        // Stays hidden until showWholeWording finds a followed proposition whose start was cut.
        wordingArea_->hide();
        active->addWidget(wordingArea_);
        auto *navigation = new QHBoxLayout;
        previous_ =
            new ui::IconButton(ui::IconKind::chevronLeft, ui::ButtonVariant::ghost, activeSection_);
        next_ = new ui::IconButton(ui::IconKind::chevronRight, ui::ButtonVariant::ghost,
                                   activeSection_);
        position_ = new ui::ToneLabel(QString(), ui::LabelTone::foreground, activeSection_);
        position_->setAlignment(Qt::AlignCenter);
        navigation->addWidget(previous_);
        navigation->addWidget(position_, 1);
        navigation->addWidget(next_);
        active->addLayout(navigation);
        connect(previous_, &ui::Button::clicked, this, [this] {
            if (inputs_.tracker)
                inputs_.tracker->previous();
        });
        connect(next_, &ui::Button::clicked, this, [this] {
            if (inputs_.tracker)
                inputs_.tracker->next();
        });
        note_ = new ui::ToneLabel(unusedNote, ui::LabelTone::muted, activeSection_);
        QFont noteFont = note_->font();
        noteFont.setPixelSize(12);
        noteFont.setItalic(true);
        note_->setFont(noteFont);
        note_->setAlignment(Qt::AlignCenter);
        note_->setWordWrap(true);
        active->addWidget(note_);
        exit_ = new ui::Button(exitText, ui::ButtonVariant::ghost, activeSection_);
        connect(exit_, &ui::Button::clicked, this, [this] {
            if (inputs_.tracker)
                inputs_.tracker->deactivate();
        });
        active->addWidget(exit_);
        column->addWidget(activeSection_);
        stack_->addWidget(panel_, 0, Qt::AlignLeft | Qt::AlignBottom);
    }
    // The rows are children of listContent_ and are deleted with it, so rows_ has to be emptied
    // before anything reads it again.
    delete listContent_;
    rows_.clear();
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    listContent_ = new QWidget;
    auto *column = new QVBoxLayout(listContent_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const auto &proposition : inputs_.propositions) {
        if (!proposition)
            continue;
        auto *row = new Row(*proposition, listContent_);
        // The index counts rows, not entries of the input: for A, null, B the row of B has index
        // 1. tapRow looks it up in rows_, so the two stay in step.
        const int index = int(rows_.size());
        connect(row, &QAbstractButton::clicked, this, [this, index] { tapRow(index); });
        column->addWidget(row);
        rows_.append(row);
    }
    column->addStretch(1);
    list_->setWidget(listContent_);
    // As high as its rows, up to the most it may take; it scrolls beyond.
    list_->setFixedHeight(std::min(listContent_->sizeHint().height(), listMaxHeight));
}

// Hands the row's id to the tracker and marks nothing itself; the tint comes with the refresh that
// follows the tracker's notice. Without a flow a tap does nothing.
void PropositionHighlightOverlay::tapRow(int index) {
    if (!inputs_.tracker || !inputs_.flow || index < 0 || index >= rows_.size())
        return;
    const QString id = static_cast<Row *>(rows_[index])->id();
    // What counts is whether a scope was given: an empty set of segments is still a scope and does
    // not widen to the whole flow.
    if (inputs_.scopeSegmentIds)
        inputs_.tracker->activateScoped(id, *inputs_.flow, *inputs_.scopeSegmentIds);
    else
        inputs_.tracker->activate(id, *inputs_.flow);
}

// Reads the mark that refresh last set on the rows, so it is current only after a refresh. It
// gives -1 when no row carries the mark.
int PropositionHighlightOverlay::activeRow() const {
    for (int i = 0; i < rows_.size(); ++i)
        if (static_cast<Row *>(rows_[i])->isActive())
            return i;
    return -1;
}

// Can run any number of times, as it derives everything from inputs_, rows_ and the tracker.
// Without rows or without a tracker the whole overlay is hidden, whatever its children are set to.
void PropositionHighlightOverlay::refresh() {
    const bool empty = rows_.isEmpty();
    const auto *tracker = inputs_.tracker;
    const bool expanded = tracker && tracker->isExpanded();
    setVisible(!empty && tracker);
    button_->setVisible(!empty && !expanded);
    panel_->setVisible(!empty && expanded);
    // The cast gives null in compact mode, where there is no badge. The radius of 8 is half the
    // badge's side of 16, which makes it round.
    if (auto *badge = qobject_cast<QLabel *>(badge_)) {
        badge->setText(QString::number(rows_.size()));
        const ui::Theme &theme = ui::themeOf(this);
        QFont font = badge->font();
        font.setPixelSize(10);
        font.setWeight(QFont::Bold);
        badge->setFont(font);
        badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:8px;")
                                 .arg(theme.primary.name(), theme.primaryForeground.name()));
    }
    const std::optional<QString> active = tracker ? tracker->activePropositionId() : std::nullopt;
    for (auto *widget : rows_) {
        auto *row = static_cast<Row *>(widget);
        // The exact text given: an id in capitals marks no row.
        row->setActive(active && row->id() == *active);
    }
    // Depends on the active id alone, not on a matching row, so a reader can still step on or
    // leave the tracking when the list no longer holds the proposition.
    activeSection_->setVisible(active.has_value());
    showWholeWording(active);
    // An active id implies a tracker, which is why the tracker is used here without another test.
    if (active) {
        const int count = int(tracker->occurrences().size());
        // The index is shown counted from one: index 0 of 5 occurrences reads as 1 / 5. With no
        // occurrence both arrows are disabled and the note explains why.
        position_->setText(
            count == 0
                ? noUseText
                : QStringLiteral("第 %1 / %2 处").arg(tracker->currentIndex() + 1).arg(count));
        previous_->setEnabled(count > 0);
        next_->setEnabled(count > 0);
        note_->setVisible(count == 0);
    }
    // The flag is set only once the panel is open with something active, so an overlay that starts
    // collapsed keeps its first scroll until it is opened.
    if (expanded && active && !scrolledOnce_) {
        scrolledOnce_ = true;
        scrollToActiveLater();
    }
    // Comes last, after the parts have been shown, hidden or given new heights, so that the
    // overlay takes the size of what it now shows.
    adjustSize();
}

// Finds the followed proposition by its id among the inputs and shows its wording in full if the
// start left something out. With no active id, no match, no wording or an uncut start, the area is
// cleared and hidden.
void PropositionHighlightOverlay::showWholeWording(const std::optional<QString> &activeId) {
    const protocol::SolutionProposition *followed = nullptr;
    if (activeId)
        for (const auto &proposition : inputs_.propositions)
            if (proposition && idText(*proposition) == *activeId) {
                followed = proposition.get();
                break;
            }
    const auto start = followed ? node_editing::propositionToStartTitle(*followed) : std::nullopt;
    if (!start || !start->cut) {
        delete wholeWording_;
        // Forgetting the pointer and the id makes the next cut wording build a new renderer, even
        // for the same proposition.
        wholeWording_ = nullptr;
        wholeWordingId_.clear();
        wordingArea_->hide();
        return;
    }
    // A refresh that keeps the same proposition also keeps this widget, and with it the place the
    // reader has scrolled to. Another id gets a new renderer, shown from the top.
    if (!wholeWording_ || wholeWordingId_ != *activeId) {
        delete wholeWording_;
        QFont font;
        font.setPixelSize(13);
        wholeWording_ =
            new PropositionContentRenderer(*followed, {.style = {font, std::nullopt},
                                                       .maxLines = std::nullopt,
                                                       .prefix = std::nullopt,
                                                       .emptyText = emptyPropositionText,
                                                       .wholeWording = true});
        wholeWordingId_ = *activeId;
        wordingArea_->setWidget(wholeWording_);
        wordingArea_->verticalScrollBar()->setValue(0);
    }
    // As tall as the wording up to its bound; it scrolls beyond.
    const int inner = panelMaxWidth - 24 - wordingArea_->verticalScrollBar()->sizeHint().width();
    wordingArea_->setFixedHeight(std::min(wholeWording_->heightForWidth(inner), wordingMaxHeight));
    wordingArea_->show();
}

// The scroll is put off because rows just rebuilt or a panel just opened may not have their final
// geometry yet. The active row and the panel's visibility are looked up inside the callback, since
// both may have changed by the time it runs.
void PropositionHighlightOverlay::scrollToActiveLater() {
    ui::afterFrame(this, [this] {
        const int index = activeRow();
        if (!panel_ || !panel_->isVisible() || index < 0)
            return;
        ui::scrollIntoView(list_, rows_[index], scrollMs, QEasingCurve::OutCubic);
    });
}

// Gives the same corner as keepPlace for a canvas size passed in, without moving the overlay. The
// two formulas must be changed together.
QPoint PropositionHighlightOverlay::placementIn(QSize canvasSize) const {
    return {leftInset, canvasSize.height() - bottomInset - height()};
}

}  // namespace solution_flow
