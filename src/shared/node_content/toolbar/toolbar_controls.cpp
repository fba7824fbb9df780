/*
 * Builds the small painted and clickable pieces that a rich-text toolbar is assembled from, and
 * the panel that lists propositions for insertion. Clicks either run a callback supplied by the
 * caller or act on a controller held through a QPointer, which is checked before use because the
 * controller may be destroyed first. Insertion changes only the document: a chip's check mark is a
 * cached flag, set at construction and brought up to date when the drawer's refresh() reads the
 * inserted ids again. The painted controls look up theme colours on every paint, so they keep none
 * of their own.
 */
#include "shared/node_content/toolbar/toolbar_controls.h"

#include "lib/rich_text/controller.h"
#include "lib/theme/theme.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/solution_flow/proposition_content_renderer.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace node_content::detail {

TintedIconButton::TintedIconButton(ui::IconKind icon, ui::LabelTone tone, const QString &tooltip,
                                   QWidget *parent, int side)
    : ui::Pressable(parent)
    , icon_(icon)
    , tone_(tone)
    , tooltip_(new ui::Tooltip(this, tooltip)) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
}

void TintedIconButton::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accent);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // Disabled wins over the tone, so a disabled destructive button is muted rather than red. A
    // tone other than the three tested here falls through to the primary colour.
    QColor color = !isEnabled()                          ? theme.mutedForeground
                   : tone_ == ui::LabelTone::destructive ? theme.destructive
                   : tone_ == ui::LabelTone::foreground  ? theme.foreground
                   : tone_ == ui::LabelTone::muted       ? theme.mutedForeground
                                                         : theme.primary;
    if (!isEnabled())
        color.setAlphaF(0.5);
    // The icon is at most 16 pixels and shrinks with a smaller button: a side of 28 gives a 16
    // pixel icon inset by 6, a side of 12 gives a 12 pixel icon inset by 0.
    const qreal icon = std::min(16, std::min(width(), height()));
    ui::paintIcon(painter, icon_,
                  QRectF((width() - icon) / 2.0, (height() - icon) / 2.0, icon, icon), color);
}

namespace {

// Shared by the chip's layout margins and its painting; both must use the same value or the text
// would run under the icons.
constexpr int chipIconSize = 14;

}  // namespace

// ---- media action button

MediaActionButton::MediaActionButton(ui::IconKind icon, const QString &label,
                                     std::function<void()> action, bool compact, QWidget *parent)
    : ui::Button(compact ? QString() : label, ui::ButtonVariant::ghost, parent)
    , label_(label)
    , compact_(compact) {
    setIconKind(icon);
    setButtonSize(ui::ButtonSize::small);
    if (compact)
        new ui::Tooltip(this, label);
    // An empty std::function throws when called, so a button built without an action simply
    // ignores the click.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

// Compact buttons are square, with the inherited height used for both sides; the base hint applies
// only when there is a label to fit.
QSize MediaActionButton::sizeHint() const {
    if (compact_)
        return {height_(), height_()};
    return ui::Button::sizeHint();
}

// ---- formula

void openFormulaDialog(QWidget *context, rich_text::Controller *controller) {
    if (!controller)
        return;
    // A formula embed at the selection is handed to the edit dialog; without one the insert dialog
    // opens. Both calls return tasks that finish later, so control comes back here at once. The
    // empty continuation drops the result, and tying it to the context keeps it from running after
    // that widget is gone.
    if (auto selection = formulas::findSelectedMathEmbed(*controller))
        QCoro::connect(math_input::editMathEmbedDialog(context, controller, std::move(*selection)),
                       context, [] {});
    else
        QCoro::connect(math_input::showMathInputDialog(context, controller), context, [] {});
}

FormulaIconButton::FormulaIconButton(rich_text::Controller *controller, QWidget *parent)
    : ui::IconButton(ui::IconKind::functions, ui::ButtonVariant::ghost, parent)
    , controller_(controller) {
    setButtonSize(ui::ButtonSize::small);
    new ui::Tooltip(this, QStringLiteral("插入公式"));
    connect(this, &QAbstractButton::clicked, this,
            [this] { openFormulaDialog(this, controller_); });
}

// ---- proposition toggle

PropositionToggleButton::PropositionToggleButton(bool open, std::function<void()> toggle,
                                                 QWidget *parent)
    : ui::IconButton(ui::IconKind::lightbulb, ui::ButtonVariant::ghost, parent)
    , open_(!open) {
    setButtonSize(ui::ButtonSize::small);
    new ui::Tooltip(this, QStringLiteral("插入命题"));
    // open_ was initialised to the opposite value so that this call gets past the early return in
    // setOpen() and applies the variant. With open true, open_ starts false, differs, and the
    // button becomes primary; starting it at true would leave the button ghost.
    setOpen(open);
    connect(this, &QAbstractButton::clicked, this, [toggle = std::move(toggle)] {
        if (toggle)
            toggle();
    });
}

void PropositionToggleButton::setOpen(bool open) {
    if (open == open_)
        return;
    open_ = open;
    setVariant(open ? ui::ButtonVariant::primary : ui::ButtonVariant::ghost);
}

// ---- chip

PropositionChip::PropositionChip(const protocol::SolutionProposition &proposition, bool inserted,
                                 QWidget *parent)
    : ui::Pressable(parent)
    , inserted_(inserted) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the chip when the pointer enters or leaves, which the highlight in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The side margins come to 8 + 14 + 8 = 30 pixels, so a chip 240 wide leaves 180 for the
    // wording. The check mark's room is reserved even when it is not shown, so the text does not
    // shift once the proposition is inserted.
    auto *row = new QHBoxLayout(this);
    // Room for the painted icon at the start and the check mark at the end.
    row->setContentsMargins(8 + chipIconSize + 8, 4, 8 + chipIconSize + 8, 4);
    QFont font;
    font.setPixelSize(13);
    content_ = new solution_flow::PropositionContentRenderer(
        proposition,
        {.style = {.font = font, .color = std::nullopt},
         .maxLines = 1,
         .prefix = std::nullopt,
         .emptyText = QStringLiteral("（空命题）")},
        this);
    // Presses belong to the chip.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(content_, 1);
    setInserted(inserted);
}

// Has no early return for an unchanged value: changeEvent() passes the current flag back in to
// have the muted colour looked up again.
void PropositionChip::setInserted(bool inserted) {
    inserted_ = inserted;
    content_->setTextColor(inserted ? std::optional(ui::themeOf(this).mutedForeground)
                                    : std::nullopt);
    update();
}

QSize PropositionChip::sizeHint() const {
    return {240, 28};
}

void PropositionChip::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accent);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // Centres both icons vertically; at the hinted height of 28 this is (28 - 14) / 2 = 7.
    const double top = (height() - chipIconSize) / 2.0;
    ui::paintIcon(painter, ui::IconKind::note, QRectF(8, top, chipIconSize, chipIconSize),
                  theme.mutedForeground);
    if (inserted_)
        ui::paintIcon(painter, ui::IconKind::check,
                      QRectF(width() - 8 - chipIconSize, top, chipIconSize, chipIconSize),
                      theme.primary);
}

void PropositionChip::changeEvent(QEvent *event) {
    ui::Pressable::changeEvent(event);
    // The muted colour of an inserted chip follows the theme, which arrives as a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        setInserted(inserted_);
}

// ---- drawer

PropositionDrawer::PropositionDrawer(rich_text::Controller *controller,
                                     QList<PropositionPtr> propositions, QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , propositions_(std::move(propositions)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    QFont hintFont;
    hintFont.setPixelSize(12);
    hintFont.setWeight(QFont::DemiBold);
    auto *hint = new mindmap::TitleDeltaRenderer(
        QStringLiteral("点击插入命题（✓ 表示已插入，再次点击会重复插入）"),
        {.style = mindmap::TitleTextStyle{.font = hintFont, .color = std::nullopt},
         .maxLines = 1,
         .overflow = mindmap::TitleOverflow::ellipsis},
        this);
    hint->setObjectName(QStringLiteral("proposition-drawer-hint"));
    // Ignoring the width hint lets the text be squeezed and elided in a narrow drawer instead of
    // forcing a minimum width on it.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(hint, 1, Qt::AlignVCenter);
    // With no or one proposition insertAll_ stays null, so users of insertAllButton() must check
    // it.
    if (propositions_.size() >= 2) {
        insertAll_ = new ui::Button(QStringLiteral("全量插入"), ui::ButtonVariant::quiet, this);
        insertAll_->setButtonSize(ui::ButtonSize::small);
        new ui::Tooltip(insertAll_, QStringLiteral("按当前顺序插入全部已引入命题"));
        // Runs in list order. Each insertion leaves the caret after its trailing space, so the
        // next one follows it; only the first can replace a selection. Propositions already in the
        // document are inserted again.
        connect(insertAll_, &QAbstractButton::clicked, this, [this] {
            if (!controller_)
                return;
            for (const PropositionPtr &proposition : propositions_)
                _insertPropositionAtSelection(*controller_, *proposition);
        });
        header->addWidget(insertAll_, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);
    column->addWidget(new HorizontalRule(this));

    // Without a controller the set is empty and every chip starts unmarked.
    const QSet<QString> inserted =
        controller_ ? _getInsertedPropositionIds(*controller_) : QSet<QString>();
    for (const PropositionPtr &proposition : propositions_) {
        // The lookup compares text, so the id must be written without braces both here and in
        // refresh() to match the inserted ids.
        const QString id = proposition->id.toString(QUuid::WithoutBraces);
        auto *chip = new PropositionChip(*proposition, inserted.contains(id), this);
        chip->setObjectName(QStringLiteral("proposition-chip-") + id);
        // Capturing the shared pointer by value keeps the proposition alive for as long as the
        // connection exists.
        connect(chip, &QAbstractButton::clicked, this, [this, proposition] {
            if (controller_)
                _insertPropositionAtSelection(*controller_, *proposition);
        });
        // Chips are appended in the order of propositions_, one for each entry; refresh() pairs
        // the two lists by index and relies on this.
        chips_.push_back(chip);
        column->addWidget(chip);
    }
}

void PropositionDrawer::refresh() {
    if (!controller_)
        return;
    const QSet<QString> inserted = _getInsertedPropositionIds(*controller_);
    for (qsizetype index = 0; index < chips_.size(); ++index)
        chips_[index]->setInserted(
            inserted.contains(propositions_[index]->id.toString(QUuid::WithoutBraces)));
}

void PropositionDrawer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Theme &theme = ui::themeOf(this);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.card);
    // The half-pixel inset centres the 1 pixel pen on the outermost pixels, so the border is
    // neither clipped nor blurred across two rows.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

HorizontalRule::HorizontalRule(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(1);
}

void HorizontalRule::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::themeOf(this).border);
}

}  // namespace node_content::detail
