/*
 * Shows the author's spectrums as a sliding row of pages that ends in a page for creating one. The
 * page buttons only store a new index; the watched providers then call refresh, which passes list
 * and index to showList. That sets the target page and starts the slide, whose ticks move
 * position_ and place the pages. syncPages builds and drops pages when a list or index is shown
 * and when a slide ends, not on each tick. Dialogs and the editor are started through runFlow,
 * with a guarded pointer to the widget that asked.
 */
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"

#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_flows.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_internal.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/session/mindmap_edit_navigation_guard.h"
#include "shared/cards/spectrum_card.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/shown_body.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace spectrum_management {

namespace {

// The button shows only an icon, so the tooltip text also serves as its accessible name.
ui::IconButton *actionButton(ui::IconKind icon, const QString &tooltip) {
    auto *button = new ui::IconButton(icon, ui::ButtonVariant::ghost);
    button->setAccessibleName(tooltip);
    ui::Tooltip::attach(button, tooltip);
    return button;
}

// The "更多操作" menu: a popover of three choices under the button; a choice closes it first.
void openMoreMenu(QWidget *anchor, EditSpectrumPtr item) {
    auto *panel = new QWidget();
    panel->setObjectName(QStringLiteral("spectrumMoreMenu"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *popover = new ui::Popover(anchor, panel);
    // Guarded, because the anchor's page can be deleted while the menu is open. The choices'
    // handlers copy this pointer and start no flow once it is null.
    const QPointer<QWidget> context = anchor;
    const auto add = [&](const QString &label, std::function<QCoro::Task<>()> open,
                         const QString &tag) {
        // The label itself selects the destructive style, so this text and the one passed for the
        // delete choice below must stay the same.
        auto *choice = new ui::Button(label, label == QStringLiteral("删除题谱")
                                                 ? ui::ButtonVariant::destructiveGhost
                                                 : ui::ButtonVariant::ghost);
        choice->setButtonSize(ui::ButtonSize::small);
        // The handler captures by value because it runs after openMoreMenu has returned, when the
        // references held by the add lambda are no longer valid. The popover is the receiver, so
        // the connection ends with it.
        QObject::connect(choice, &QAbstractButton::clicked, popover, [popover, open, tag, context] {
            popover->done();
            if (context)
                detail::runFlow(open(), tag, context);
        });
        column->addWidget(choice);
    };
    add(
        QStringLiteral("删除题谱"),
        [context, item] { return showDeleteSpectrumDialog(context, item); },
        QStringLiteral("SpectrumsEditPageview.delete"));
    add(
        QStringLiteral("编辑基本信息"),
        [context, item] { return showEditSpectrumDialog(context, item); },
        QStringLiteral("SpectrumsEditPageview.edit"));
    add(
        QStringLiteral("拷贝题谱"),
        [context, item] { return showCopySpectrumDialog(context, item); },
        QStringLiteral("SpectrumsEditPageview.copy"));
    popover->open();
}

}  // namespace

// ---- _SpectrumPageIndicator ------------------------------------------------------------------

namespace detail {

_SpectrumPageIndicator::_SpectrumPageIndicator(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("_SpectrumPageIndicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Out-of-range input is clamped: index 7 of 5 reads "5/5", index -1 of 5 reads "1/5", and a count
// of 0 gives "1/1".
QString _SpectrumPageIndicator::text(int index, int count) {
    const int total = std::max(count, 1);
    const int current = std::clamp(index, 0, total - 1) + 1;
    return QStringLiteral("%1/%2").arg(current).arg(total);
}

void _SpectrumPageIndicator::display(int index, int count) {
    text_ = text(index, count);
    setAccessibleName(text_);
    // The size hint depends on the text and the size policy is fixed, so the layout has to ask
    // again: "10/12" needs more width than "9/12".
    updateGeometry();
    update();
}

QSize _SpectrumPageIndicator::sizeHint() const {
    // This has to be the font that paintEvent uses, or the text would not fit its badge. The extra
    // 20 and 8 pixels leave 10 at each side and 4 above and below.
    const QFontMetrics metrics(ui::withPixelSize(font(), 13, true));
    return {metrics.horizontalAdvance(text_) + 20, metrics.height() + 8};
}

void _SpectrumPageIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Theme &theme = ui::themeOf(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.secondary);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height rounds the ends into full semicircles, whatever the length of
    // the text.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(theme.secondaryForeground);
    painter.setFont(ui::withPixelSize(font(), 13, true));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace detail

// ---- NewBankCard -----------------------------------------------------------------------------

NewBankCard::NewBankCard(QWidget *parent)
    : ui::Pressable(parent) {
    setObjectName(QStringLiteral("NewBankCard"));
    setAccessibleName(QStringLiteral("新增题谱"));
    setFixedSize(side, side);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &NewBankCard::openCreateDialog);
}

// The card is both the dialog's context and the place where a failure is told; runFlow keeps it as
// a guarded pointer, so the card may go while the dialog is open.
void NewBankCard::openCreateDialog() {
    detail::runFlow(showCreateSpectrumDialog(this), QStringLiteral("SpectrumsEditPageview.create"),
                    this);
}

void NewBankCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Theme &theme = ui::themeOf(this);
    // The one-pixel border is centred on the box's edge, so an inset of half a pixel keeps the
    // whole stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(isHighlighted() ? theme.accent : theme.card);
    painter.drawRoundedRect(box, 12, 12);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()), 12, theme);
    const QColor ink = isHighlighted() ? theme.accentForeground : theme.cardForeground;
    const double icon = 40;
    // Icon and label are placed around the middle of the tile. At a height of 200 the icon covers
    // 56 to 96 and the label's box 108 to 136.
    ui::paintIcon(painter, ui::IconKind::addCircle,
                  QRectF((width() - icon) / 2, height() / 2.0 - icon - 4, icon, icon), ink);
    painter.setPen(ink);
    painter.setFont(ui::withPixelSize(font(), 16, true));
    painter.drawText(QRect(0, height() / 2 + 8, width(), 28), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("新增题谱"));
}

// ---- The pager -------------------------------------------------------------------------------

// Holds the built pages side by side, one page wide each, at the current position.
class SpectrumsEditPageview::PagerArea : public QWidget {
public:
    explicit PagerArea(SpectrumsEditPageview *owner)
        : owner_(owner) {
        setObjectName(QStringLiteral("spectrumPager"));
    }

protected:
    // The pages are in no layout, so their geometry must be set anew when the area changes size.
    // position_ counts in pages, not pixels, so a resize during a slide keeps its progress.
    void resizeEvent(QResizeEvent *) override { owner_->placePages(); }

private:
    SpectrumsEditPageview *owner_;
};

SpectrumsEditPageview::SpectrumsEditPageview(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , stack_(new QStackedLayout(this))
    , progress_(app::centredProgress()) {
    setObjectName(QStringLiteral("SpectrumsEditPageview"));
    stack_->addWidget(progress_);

    content_ = new QWidget();
    previous_ = new ui::IconButton(ui::IconKind::chevronLeft, ui::ButtonVariant::outline);
    previous_->setAccessibleName(QStringLiteral("上一页"));
    next_ = new ui::IconButton(ui::IconKind::chevronRight, ui::ButtonVariant::outline);
    next_->setAccessibleName(QStringLiteral("下一页"));
    // shownPage_ is read at the moment of the click. It already holds the target during a slide,
    // so a second press goes on from there.
    connect(previous_, &QAbstractButton::clicked, this, [this] { goToPage(shownPage_ - 1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { goToPage(shownPage_ + 1); });

    area_ = new PagerArea(this);
    indicatorRow_ = new QWidget();
    auto *indicatorLayout = new QHBoxLayout(indicatorRow_);
    indicator_ = new detail::_SpectrumPageIndicator();
    indicatorLayout->addWidget(indicator_, 0, Qt::AlignCenter);
    auto *pagerColumn = new QVBoxLayout();
    pagerColumn->setContentsMargins(0, 0, 0, 0);
    pagerColumn->setSpacing(0);
    pagerColumn->addWidget(area_, 1);
    pagerColumn->addWidget(indicatorRow_);

    auto *row = new QHBoxLayout(content_);
    row->setContentsMargins(ui::space::sm, ui::space::sm, ui::space::sm, ui::space::sm);
    row->setSpacing(ui::space::sm);
    row->addWidget(previous_, 0, Qt::AlignVCenter);
    row->addLayout(pagerColumn, 1);
    row->addWidget(next_, 0, Qt::AlignVCenter);
    stack_->addWidget(content_);

    slide_ = new QVariantAnimation(this);
    slide_->setDuration(pageAnimationMs);
    slide_->setEasingCurve(QEasingCurve::InOutCubic);
    // A tick only moves pages that exist. showList has syncPages build the pages the slide
    // crosses.
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        position_ = value.toDouble();
        placePages();
    });
    // Stopping a slide midway does not emit finished, so this runs only when a slide reaches its
    // end. syncPages then drops the pages that were needed just for the way.
    connect(slide_, &QVariantAnimation::finished, this, [this] {
        position_ = shownPage_;
        syncPages();
    });
    stack_->setCurrentWidget(progress_);
    // The first refresh waits for the event loop, because the pager may still be without a parent
    // here: AuthorClient creates it first and adds it to its layout afterwards. Qt discards the
    // call if the pager is destroyed before that.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

SpectrumsEditPageview::~SpectrumsEditPageview() = default;

QWidget *SpectrumsEditPageview::page(int index) const {
    return pages_.value(index);
}

cards::SpectrumCard *SpectrumsEditPageview::cardAt(int index) const {
    QWidget *built = page(index);
    return built ? built->findChild<cards::SpectrumCard *>() : nullptr;
}

// Null unless the last page is built, which depends on the shown page being near it. Before the
// list has data this looks up page -1 and finds none.
NewBankCard *SpectrumsEditPageview::createCard() const {
    QWidget *built = page(pageCount_ - 1);
    return built ? built->findChild<NewBankCard *>() : nullptr;
}

QWidget *SpectrumsEditPageview::indicator() const {
    return indicator_;
}

QString SpectrumsEditPageview::indicatorText() const {
    return indicator_->text();
}

bool SpectrumsEditPageview::indicatorShown() const {
    // isVisibleTo ignores whether the window itself is shown, so the answer holds in a hidden
    // window too. The second test excludes the spinner and the error view.
    return indicatorRow_->isVisibleTo(this) && stack_->currentWidget() == content_;
}

bool SpectrumsEditPageview::isSliding() const {
    return slide_->state() == QAbstractAnimation::Running;
}

bool SpectrumsEditPageview::isLoading() const {
    return stack_->currentWidget() == progress_;
}

QMargins SpectrumsEditPageview::indicatorMargins(QSize available) {
    // The shorter side decides, so a wide but low window gets the smaller space: 1200 by 500
    // counts as 500 and takes the middle step.
    const int shorter = std::min(available.width(), available.height());
    const int vertical = shorter >= 600   ? ui::space::xl
                         : shorter >= 400 ? ui::space::lg
                                          : ui::space::xxs;
    const int horizontal = shorter >= 600   ? ui::space::xxl
                           : shorter >= 400 ? ui::space::xl
                                            : ui::space::sm;
    return {horizontal, vertical, horizontal, vertical};
}

void SpectrumsEditPageview::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    indicatorRow_->layout()->setContentsMargins(indicatorMargins(size()));
}

void SpectrumsEditPageview::refresh() {
    // Both providers are watched before the early return, so a change of either one calls refresh
    // again even while no list can be shown.
    const int storedIndex = consumer_.watch(spectrumListPageIndexProvider);
    const state::AsyncValue<SpectrumEditList> &list = consumer_.watch(spectrumListProvider);
    if (app::showPendingValue(
            list, list.hasData(), shown_, Shown::error, Shown::loading,
            [this] { consumer_.container().invalidate(spectrumListProvider); },
            app::displayInStack(stack_, progress_, error_, shown_, Shown::loading)))
        return;
    if (error_) {
        error_->deleteLater();
        error_ = nullptr;
    }
    shown_ = Shown::pages;
    showList(*list.value(), storedIndex);
}

void SpectrumsEditPageview::showList(const SpectrumEditList &list, int storedIndex) {
    const bool firstShow = shownPage_ < 0;
    items_ = list.spectrums();
    // The create card adds one page: 3 spectrums make 4 pages, with valid indexes 0 to 3. When a
    // spectrum is appended while the card is shown and the index stays 3, page 3 becomes the new
    // spectrum and the card moves to 4.
    pageCount_ = int(items_.size()) + 1;
    // A stored index beyond the pages (after a delete) shows the page now at its end.
    const int target = std::clamp(storedIndex, 0, pageCount_ - 1);
    const int from = shownPage_;
    shownPage_ = target;
    // The first list appears without a slide. An unchanged target also ends here, so a refresh
    // during a slide stops it and jumps to its target.
    if (firstShow || from == target || from < 0) {
        slide_->stop();
        position_ = target;
    } else {
        // One page at a time: a slide starts from where the pager is now.
        slide_->stop();
        // With a slide from 1 to 2 at position 1.4, another press makes the target 3 and the new
        // slide runs from 1.4 to 3, without a jump back to a whole page.
        slide_->setStartValue(position_);
        slide_->setEndValue(double(target));
        slide_->start();
    }
    previous_->setEnabled(target > 0);
    next_->setEnabled(target < pageCount_ - 1);
    const int spectrums = int(items_.size());
    // The total counts every page ▶ reaches, the create card's too, so that the last spectrum
    // does not read as the last page.
    indicator_->display(target, pageCount_);
    // Hidden for a single spectrum and on the create card. With 3 spectrums the badge reads "1/4"
    // to "3/4" and then disappears.
    indicatorRow_->setVisible(spectrums > 1 && target < spectrums);
    stack_->setCurrentWidget(content_);
    // Needed after a jump and after the start of a slide alike: it builds the missing pages and
    // places them at the current position.
    syncPages();
}

void SpectrumsEditPageview::goToPage(int index) {
    if (shownPage_ < 0 || index < 0 || index >= pageCount_ || index == shownPage_)
        return;
    // One page per press: the stored index moves by one from the page shown.
    const int step = index > shownPage_ ? 1 : -1;
    // Nothing moves here; the watched index brings the change back through refresh and showList.
    // From page 1, goToPage(4) stores 2, and further steps need further calls.
    consumer_.container().notifier(spectrumListPageIndexProvider).setState(shownPage_ + step);
}

void SpectrumsEditPageview::syncPages() {
    // The range spans the current position and the target with a neighbour on each side, so no gap
    // opens during a slide. At position 1.4 with page 3 as target it is 0 to 4, which the loop
    // below cuts to the existing pages.
    const int first = int(std::floor(position_)) - 1;
    const int last = int(std::ceil(position_)) + 1;
    const int from = std::min(first, shownPage_ - 1);
    const int to = std::max(last, shownPage_ + 1);
    QMap<int, QPointer<QWidget>> kept;
    QMap<int, const void *> keys;
    // Pages are reused by what they show, so a page whose item moved keeps its widget.
    QMap<const void *, QPointer<QWidget>> byKey;
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it)
        if (it.value())
            byKey.insert(pageKeys_.value(it.key()), it.value());
    for (int index = std::max(0, from); index <= std::min(to, pageCount_ - 1); ++index) {
        // The item's address is the key, and null stands for the create card, so that card keeps
        // its widget when the list grows or shrinks. An item replaced by another object gets a new
        // page.
        const void *key = index < items_.size() ? items_[index].get() : nullptr;
        // take removes the entry, so what remains in byKey after the loop is the set of pages no
        // longer needed.
        QPointer<QWidget> widget = byKey.take(key);
        if (!widget) {
            widget = buildPage(index);
            // setParent hides a widget, so it has to be shown explicitly afterwards.
            widget->setParent(area_);
            widget->show();
        }
        kept.insert(index, widget);
        keys.insert(index, key);
    }
    // deleteLater keeps these widgets valid until control returns to the event loop, so a handler
    // still running on one of them can finish.
    for (const QPointer<QWidget> &unused : std::as_const(byKey))
        if (unused)
            unused->deleteLater();
    pages_ = kept;
    pageKeys_ = keys;
    placePages();
}

void SpectrumsEditPageview::placePages() {
    const int width = area_->width();
    // With a width of 600 and position 1.4, page 1 starts at -240 and page 2 at 360. The area
    // clips what lies outside it.
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it)
        if (it.value())
            it.value()->setGeometry(int(std::round((it.key() - position_) * width)), 0, width,
                                    area_->height());
}

// The page is returned without a parent and hidden; syncPages puts it into the area, shows it and
// gives it its geometry.
QWidget *SpectrumsEditPageview::buildPage(int index) {
    auto *holder = new QWidget();
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    if (index >= items_.size()) {
        layout->addStretch(1);
        layout->addWidget(new NewBankCard(), 0, Qt::AlignCenter);
        layout->addStretch(1);
        return holder;
    }
    // The handlers hold the item and its spectrum rather than the index, because a page can move
    // to another index when the list changes.
    const EditSpectrumPtr item = items_[index];
    const std::shared_ptr<const protocol::Spectrum> spectrum = item->spectrum;
    ui::IconButton *publish = actionButton(ui::IconKind::publish, QStringLiteral("发布题谱"));
    ui::IconButton *more = actionButton(ui::IconKind::moreHorizontal, QStringLiteral("更多操作"));
    // A tap or Enter opens the editor under the edit lock, from the card that asked.
    auto tapped = std::make_shared<QPointer<QWidget>>();
    // The card's constructor needs this callback before the card exists, so the callback reads a
    // shared pointer that is filled just after construction. That pointer is guarded and owns
    // nothing, so it neither keeps the card alive nor dangles. A spectrum without an id opens
    // nothing.
    const auto open = [tapped, spectrum] {
        const QPointer<QWidget> from = *tapped;
        if (!from || !spectrum->id)
            return;
        auto guard = state::Container::of(from)->read(authoring::mindmapOpenLockGuardProvider);
        detail::runFlow(authoring::navigateToMindmapEditGuarded(from, guard, *spectrum->id),
                        QStringLiteral("SpectrumsEditPageview.openEditor"), from);
    };
    auto *card = new cards::SpectrumCard(spectrum, {publish, more}, false, open);
    *tapped = card;
    const QPointer<QWidget> context = card;
    // The card is the receiver, so the connection ends with it.
    connect(publish, &QAbstractButton::clicked, card, [context, spectrum] {
        detail::runFlow(showPublishSpectrumDialog(context, spectrum),
                        QStringLiteral("SpectrumsEditPageview.publish"), context);
    });
    const QPointer<QWidget> anchor = more;
    // The handler keeps the item alive while the connection lasts, so its address, the page's key
    // in syncPages, cannot pass to another item meanwhile.
    connect(more, &QAbstractButton::clicked, card, [anchor, item] {
        if (anchor)
            openMoreMenu(anchor, item);
    });
    layout->addWidget(card, 1);
    return holder;
}

// ---- AuthorClient ----------------------------------------------------------------------------

AuthorClient::AuthorClient(QWidget *parent)
    : QWidget(parent)
    , pageview_(new SpectrumsEditPageview()) {
    setObjectName(QStringLiteral("AuthorClient"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes this widget the parent of the pager, which was created without one, and so
    // its owner.
    layout->addWidget(pageview_);
}

}  // namespace spectrum_management
