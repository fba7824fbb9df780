/*
 * Builds the widgets for choosing a proposition: a row that paints a bulb beside the content, an
 * icon button that opens the rows in a popover, and an inline list of the same rows. The rows come
 * from the list given at construction, and a click passes the row's proposition to the chosen
 * callback, which may be unset. Empty propositions are still listed, but their rows are disabled,
 * so the click handlers need no check of their own.
 */
#include "features/flow_editor/proposition_pickers.h"

#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "shared/solution_flow/proposition_content_renderer.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace flow_editor {

namespace {

constexpr int pickerBulbSize = 14;
constexpr int pickerRowWidth = 280;

QFont pickerRowFont() {
    QFont font;
    font.setPixelSize(12);
    return font;
}

}  // namespace

bool isPickerPropositionEmpty(const protocol::SolutionProposition &proposition) {
    const std::optional<QString> title = node_editing::propositionToRenderableTitle(proposition);
    return !title || title->isEmpty();
}

namespace detail {

// The pointer must not be null: it is dereferenced here for the empty check and the content.
// proposition_ is declared before empty_, so it is already set when the check reads it.
PropositionPickerRow::PropositionPickerRow(
    std::shared_ptr<const protocol::SolutionProposition> proposition, Look look, QWidget *parent)
    : ui::Pressable(parent)
    , proposition_(std::move(proposition))
    , look_(look)
    , empty_(isPickerPropositionEmpty(*proposition_)) {
    // Asks Qt for a repaint when the pointer enters or leaves, which paintEvent needs to show the
    // highlight.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The left margin comes to 8 + 14 + 8 = 30. paintEvent draws the bulb at x = 8 with the same
    // size, so the two places must change together.
    auto *row = new QHBoxLayout(this);
    // Room for the painted bulb at the start.
    row->setContentsMargins(8 + pickerBulbSize + 8, 6, 8, 6);
    content_ = new solution_flow::PropositionContentRenderer(
        *proposition_,
        {.style = {.font = pickerRowFont(), .color = std::nullopt},
         .maxLines = 1,
         .prefix = std::nullopt,
         .emptyText = emptyPropositionText},
        this);
    // Presses belong to the row.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(content_, 1);
    if (empty_) {
        // A disabled button emits no click, and this is what keeps an empty proposition from being
        // chosen.
        setEnabled(false);
        // The fade covers the whole bordered row, frame included. A menu row shows its emptiness
        // by the muted bulb and the replacement text.
        if (look_ == Look::bordered) {
            auto *fade = new QGraphicsOpacityEffect(this);
            fade->setOpacity(0.4);
            setGraphicsEffect(fade);
        }
    } else {
        setCursor(Qt::PointingHandCursor);
    }
}

// At least 30 high. Content of 15 gives 6 + 15 + 6 = 27 and is raised to 30, while content of 20
// gives 32 and stays.
QSize PropositionPickerRow::sizeHint() const {
    return {pickerRowWidth, std::max(layout()->sizeHint().height(), 30)};
}

void PropositionPickerRow::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the one-pixel outline falls on whole pixels and is not
    // cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A bordered row has its ground and outline at all times and changes colour under the
    // highlight; a menu row has a ground only while highlighted.
    if (look_ == Look::bordered) {
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(isHighlighted() && !empty_ ? theme.accent : theme.background);
        painter.drawRoundedRect(box, 6, 6);
    } else if (isHighlighted() && !empty_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accent);
        painter.drawRoundedRect(box, 6, 6);
    }
    // Centred on the row's real height: in a row 30 high the bulb starts at (30 - 14) / 2 = 8.
    const double top = (height() - pickerBulbSize) / 2.0;
    ui::paintIcon(painter, ui::IconKind::lightbulb, QRectF(8, top, pickerBulbSize, pickerBulbSize),
                  empty_ ? theme.mutedForeground : theme.primary);
}

PickerGlyphButton::PickerGlyphButton(ui::IconKind icon, QWidget *parent)
    : ui::Pressable(parent)
    , icon_(icon) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void PickerGlyphButton::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accent);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    // Two pixels in on each side leave 16 by 16 for the glyph in the 20 by 20 button.
    ui::paintIcon(painter, icon_, QRectF(rect()).adjusted(2, 2, -2, -2), theme.primary);
}

_PropositionPickerButton::_PropositionPickerButton(const QString &tooltip, ui::IconKind icon,
                                                   PickerPropositions propositions,
                                                   PropositionChosen onSelected, QWidget *parent)
    : QWidget(parent)
    , propositions_(std::move(propositions))
    , onSelected_(std::move(onSelected))
    , button_(new PickerGlyphButton(icon, this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    new ui::Tooltip(button_, tooltip);
    row->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

// Makes a new panel and popover at each click, so nothing of an earlier popup is carried over.
void _PropositionPickerButton::openMenu() {
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    auto *popover = new ui::Popover(button_, panel);
    // Held through a QPointer, so menu() reads null once the popover has been destroyed.
    menu_ = popover;
    if (propositions_.isEmpty()) {
        // A disabled button stands in for the rows, so the popup still has something to show and
        // nothing to choose.
        auto *none = new ui::Button(QStringLiteral("暂无可用命题"), ui::ButtonVariant::quiet);
        none->setButtonSize(ui::ButtonSize::small);
        none->setEnabled(false);
        column->addWidget(none);
    }
    for (const auto &proposition : propositions_) {
        // The click handler holds its own share of the proposition, which keeps it alive through
        // the callback whatever happens to the list.
        auto *item = new PropositionPickerRow(proposition, PropositionPickerRow::Look::menuItem);
        // Closed first, so that what the choice opens is not under the popup.
        connect(item, &QAbstractButton::clicked, popover, [popover, proposition, this] {
            popover->done();
            if (onSelected_)
                onSelected_(*proposition);
        });
        column->addWidget(item);
    }
    popover->open();
}

_PropositionPickerDropdown::_PropositionPickerDropdown(PickerPropositions propositions,
                                                       PropositionChosen onSelected,
                                                       QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *caption =
        new ui::ToneLabel(QStringLiteral("选择一个命题作为条件："), ui::LabelTone::muted);
    QFont small = caption->font();
    small.setPixelSize(11);
    caption->setFont(small);
    column->addWidget(caption);
    // The list itself is not kept: the row and its handler each share ownership of the
    // proposition, and the handler has its own copy of the callback. rows_ follows the order of
    // the list.
    for (const auto &proposition : propositions) {
        auto *row = new PropositionPickerRow(proposition, PropositionPickerRow::Look::bordered);
        connect(row, &QAbstractButton::clicked, this, [proposition, onSelected] {
            if (onSelected)
                onSelected(*proposition);
        });
        column->addWidget(row);
        rows_.append(row);
    }
}

// Decides once, at construction, between hint and list; there is no later switch, so a changed
// ledger needs a new widget. With an empty list dropdown() stays null.
_PropositionPickerEmpty::_PropositionPickerEmpty(PropositionChosen onSelected,
                                                 PickerPropositions propositions, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (propositions.isEmpty()) {
        auto *hint = new ui::ToneLabel(
            QStringLiteral("请先在命题账本中创建命题，然后引入当前环节后即可在此选择。"),
            ui::LabelTone::muted);
        QFont font = hint->font();
        font.setPixelSize(11);
        font.setItalic(true);
        hint->setFont(font);
        hint->setWordWrap(true);
        column->addWidget(hint);
        return;
    }
    dropdown_ = new _PropositionPickerDropdown(std::move(propositions), std::move(onSelected));
    column->addWidget(dropdown_);
}

}  // namespace detail
}  // namespace flow_editor
