/*
 * Keeps one rich-text toolbar for many editors, bound to the editor activated last. The toolbar
 * sits in that owner's slot, or is pinned to the top of the right pane once the slot has scrolled
 * up to it; refresh() brings slots and pinned copy in line with the active binding and the sticky
 * flag. Focus changes and presses do not drop the binding at once: they schedule a check for after
 * the frame, which clears it if the owner has neither the focus nor a toolbar interaction. Owners
 * are known by string keys, whose prefix tells how a key is compared with the host's selection.
 */
#include "features/flow_editor/rich_toolbar_binding.h"

#include "lib/ui/after_frame.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace flow_editor {

namespace {

const QString segmentPrefix = QStringLiteral("segment:");
const QString summaryPrefix = QStringLiteral("summary:");

// A rule one pixel high in the border colour.
class ToolbarRule : public QWidget {
public:
    ToolbarRule() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::themeOf(this).border);
    }
};

// The hint line on the muted ground.
class ToolbarHint : public QWidget {
public:
    explicit ToolbarHint(const QString &text) {
        auto *row = new QVBoxLayout(this);
        row->setContentsMargins(10, 4, 10, 4);
        auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
        QFont font = label->font();
        font.setPixelSize(11);
        label->setFont(font);
        label->setWordWrap(true);
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::themeOf(this).muted);
    }
};

// The page's background behind the pinned toolbar.
class PinnedToolbarGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::themeOf(this).background);
    }
};

// takeAt hands the item over, and deleting a layout item does not delete its widget, so both are
// deleted here.
void clearChildren(QWidget *box) {
    QLayout *layout = box->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

RichToolbarBinding::RichToolbarBinding(QWidget *page, QWidget *body, QWidget *rightPane,
                                       QScrollArea *scroll, RichToolbarBindingOptions options)
    : QObject(page)
    , page_(page)
    , body_(body)
    , rightPane_(rightPane)
    , scroll_(scroll)
    , options_(std::move(options)) {
    // Every press, also those that other views take.
    qApp->installEventFilter(this);
    if (rightPane_)
        rightPane_->installEventFilter(this);
    if (scroll_)
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { onScroll(); });
    // Positions mean nothing until the page has been laid out, so the first check waits for a
    // frame.
    afterFrame([this] { updateStickyState(); });
}

// Taken off before the members go, since eventFilter reads them for events of the whole
// application.
RichToolbarBinding::~RichToolbarBinding() {
    qApp->removeEventFilter(this);
}

void RichToolbarBinding::onEditorActivated(
    rich_text::Controller *controller, const QString &ownerKey, const QString &,
    std::optional<QList<node_content::PropositionPtr>> propositions) {
    // An interaction with another owner's toolbar must not keep that owner active after this
    // editor takes over.
    if (toolbarInteractionOwnerKey_ != ownerKey)
        toolbarInteractionOwnerKey_.reset();
    // An empty list counts as no list, so the toolbar then comes with the hint line.
    if (propositions && propositions->isEmpty())
        propositions.reset();
    setBinding(ActiveToolbarBinding{controller, ownerKey, std::move(propositions)});
}

// Gaining the focus is only recorded; the binding itself comes from onEditorActivated. Losing it
// starts the delayed check, because the focus may just be moving into the toolbar.
void RichToolbarBinding::onEditorFocusChanged(const QString &ownerKey, bool hasFocus) {
    QSet<QString> next = focusedOwnerKeys_;
    if (hasFocus)
        next.insert(ownerKey);
    else
        next.remove(ownerKey);
    focusedOwnerKeys_ = next;
    if (!hasFocus)
        scheduleClearActiveBindingIfInactive(ownerKey);
}

void RichToolbarBinding::registerEditorRegion(const QString &ownerKey, QWidget *region) {
    editorRegionKeys_.insert(ownerKey, region);
}

void RichToolbarBinding::unregisterEditorRegion(const QString &ownerKey) {
    editorRegionKeys_.remove(ownerKey);
}

// Returns the same widget for a key as long as that widget lives, filled for the present state. A
// new slot has no parent, so the caller has to place it in a layout.
QWidget *RichToolbarBinding::buildToolbarSlot(const QString &ownerKey) {
    QPointer<QWidget> &slot = toolbarSlotKeys_[ownerKey];
    if (!slot) {
        slot = new QWidget;
        auto *column = new QVBoxLayout(slot);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The record belongs to a slot that has been destroyed. Left in place, it would make
        // fillSlot take the new, empty widget for one already filled.
        slotShows_.remove(ownerKey);
    }
    fillSlot(ownerKey);
    return slot;
}

// Keeps the owner active while the field itself is without the focus, until
// clearToolbarInteraction, a press elsewhere or another editor's activation ends it.
void RichToolbarBinding::markToolbarInteraction(const QString &ownerKey) {
    toolbarInteractionOwnerKey_ = ownerKey;
}

void RichToolbarBinding::clearToolbarInteraction(const QString &ownerKey) {
    if (toolbarInteractionOwnerKey_ == ownerKey)
        toolbarInteractionOwnerKey_.reset();
    scheduleClearActiveBindingIfInactive(ownerKey);
}

// The host calls this after its selection changed: refresh() asks for the selection again and lets
// go of a binding that no longer matches it.
void RichToolbarBinding::selectionChanged() {
    refresh();
    afterFrame([this] { updateStickyState(); });
}

bool RichToolbarBinding::isOwnerInActiveZone(const QString &ownerKey) const {
    return focusedOwnerKeys_.contains(ownerKey) || toolbarInteractionOwnerKey_ == ownerKey;
}

// Delayed calls can arrive when another editor is already bound, so a key that is no longer the
// active one changes nothing.
void RichToolbarBinding::clearActiveBindingIfOwner(const QString &ownerKey) {
    if (!activeBinding_ || activeBinding_->ownerKey != ownerKey)
        return;
    if (toolbarInteractionOwnerKey_ == ownerKey)
        toolbarInteractionOwnerKey_.reset();
    setBinding(std::nullopt);
}

// The check ends in one of three ways: the binding is dropped, or it waits for the mouse release,
// or for an overlay to close. Both waits come back here and test everything afresh, so the owner
// may have become active again by then.
void RichToolbarBinding::scheduleClearActiveBindingIfInactive(const QString &ownerKey) {
    // A field that takes the focus, or a press in the toolbar, within this frame keeps it.
    afterFrame([this, ownerKey] {
        if (!activeBinding_ || activeBinding_->ownerKey != ownerKey ||
            isOwnerInActiveZone(ownerKey))
            return;
        // A button held down took the focus, and its release may open a dialog over the page.
        if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            ownersAwaitingRelease_.insert(ownerKey);
            return;
        }
        // Dropping the toolbar moves the field and all below it: behind a dialog or sheet that
        // holds the focus the page stays as it is, and the field takes the focus back when the
        // overlay closes.
        if (ui::Overlay *overlay = ui::Overlay::holdingFocus()) {
            connect(
                overlay, &ui::Overlay::finished, this,
                [this, ownerKey] { scheduleClearActiveBindingIfInactive(ownerKey); },
                Qt::SingleShotConnection);
            return;
        }
        clearActiveBindingIfOwner(ownerKey);
    });
}

// The widget's place in its window's coordinates, or none if it is null, hidden or not yet
// created. Callers treat none as "not hit" or "not sticky", so a slot without geometry cannot
// match by accident.
std::optional<QRect> RichToolbarBinding::rectForKey(const QWidget *key) {
    if (!key || !key->isVisible() || !key->window() || !key->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    return QRect(key->mapTo(key->window(), QPoint(0, 0)), key->size());
}

bool RichToolbarBinding::isPointerInsideActiveEditor(QPoint windowPosition,
                                                     const QString &ownerKey) const {
    const std::optional<QRect> rect = rectForKey(editorRegionKeys_.value(ownerKey));
    return rect && rect->contains(windowPosition);
}

bool RichToolbarBinding::isPointerInsideActiveToolbar(QPoint windowPosition,
                                                      const QString &ownerKey) const {
    // While the toolbar is pinned the slot holds just an empty space, so the pinned copy is the
    // area to test.
    const QWidget *key =
        toolbarSticky_ ? stickyToolbar_.data() : toolbarSlotKeys_.value(ownerKey).data();
    const std::optional<QRect> rect = rectForKey(key);
    return rect && rect->contains(windowPosition);
}

// The active owner's key if the host's selection has moved on, else none. A missing callback or no
// selection counts as moved on; a key with neither prefix is not judged and stays bound.
std::optional<QString> RichToolbarBinding::staleBindingOwnerKey() const {
    if (!activeBinding_)
        return std::nullopt;
    const QString &ownerKey = activeBinding_->ownerKey;
    if (ownerKey.startsWith(segmentPrefix)) {
        const std::optional<QString> selected =
            options_.selectedSegmentId ? options_.selectedSegmentId() : std::nullopt;
        // The id is the part between the first and second colon: "segment:s1:title" gives "s1",
        // which is compared with the selected id.
        const QStringList parts = ownerKey.split(u':');
        if (!selected || parts.value(1) != *selected)
            return ownerKey;
        return std::nullopt;
    }
    if (ownerKey.startsWith(summaryPrefix)) {
        // A step key may hold ":" itself: everything after the prefix is the key.
        const QString stepKey = ownerKey.mid(summaryPrefix.size());
        const std::optional<QString> selected =
            options_.selectedSummaryStepKey ? options_.selectedSummaryStepKey() : std::nullopt;
        if (!selected || stepKey != *selected)
            return ownerKey;
    }
    return std::nullopt;
}

// Works from the slot's place even while the toolbar is pinned. The slot stays in the page with
// the toolbar's height, so scrolling back moves it below the pane's top again and unpins.
void RichToolbarBinding::updateStickyState() {
    const QWidget *slot =
        activeBinding_ ? toolbarSlotKeys_.value(activeBinding_->ownerKey).data() : nullptr;
    const std::optional<QRect> place = rectForKey(slot);
    const std::optional<QRect> pane = rectForKey(rightPane_);
    if (!place || !pane) {
        if (toolbarSticky_)
            setSticky(false);
        return;
    }
    // With the pane's top at 80, a slot at 120 is not sticky; scrolled by 40 it stands at 80 and
    // is. setSticky runs only on a change, which spares a refresh at each scroll step.
    const bool sticky = place->top() <= pane->top();
    if (sticky != toolbarSticky_)
        setSticky(sticky);
}

void RichToolbarBinding::onScroll() {
    updateStickyState();
}

// Makes a new toolbar at each call, for a slot or for the pinned copy; the caller's layout takes
// ownership.
QWidget *RichToolbarBinding::buildToolbarChildren(const ActiveToolbarBinding &binding) {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString ownerKey = binding.ownerKey;
    node_content::NodeRichToolbarOptions toolbarOptions;
    toolbarOptions.fontSizeItems = rich_content::buildQuillFontSizeItems();
    toolbarOptions.fontFamilies = node_content::nodeRichToolbarFontFamilies();
    toolbarOptions.onInsertImage = options_.onInsertImage;
    toolbarOptions.onInsertVideo = options_.onInsertVideo;
    toolbarOptions.compactMediaButtons = true;
    toolbarOptions.compactSpacing = true;
    toolbarOptions.compactInsertButtons = true;
    toolbarOptions.propositions =
        binding.propositions.value_or(QList<node_content::PropositionPtr>{});
    // The toolbar's callbacks hold a guarded pointer, so one that fires after this object has gone
    // does nothing.
    QPointer<RichToolbarBinding> self = this;
    toolbarOptions.onToolbarPointerDown = [self, ownerKey] {
        if (self)
            self->markToolbarInteraction(ownerKey);
    };
    toolbarOptions.onSymbolPanelDismissed = [self, ownerKey] {
        if (self)
            self->clearToolbarInteraction(ownerKey);
    };
    auto *toolbar = new node_content::NodeRichToolbar(binding.controller, toolbarOptions);
    toolbar->setObjectName(ownerKey);
    layout->addWidget(toolbar);
    if (!binding.propositions)
        layout->addWidget(new ToolbarHint(ownerKey.startsWith(segmentPrefix) ? segmentHintText
                                                                             : summaryHintText));
    layout->addWidget(new ToolbarRule);
    return column;
}

// Sorts a press in the body into three cases: in the toolbar it marks an interaction, in the
// active editor it changes nothing, and elsewhere it takes the focus from the field and schedules
// the check.
void RichToolbarBinding::handleBodyPointerDown(QPoint windowPosition, const QWidget *pressed) {
    if (!activeBinding_)
        return;
    const QString ownerKey = activeBinding_->ownerKey;
    // Tested before the editor: the pinned toolbar lies over the scrolled page, and the rectangles
    // alone do not tell which of the two is on top.
    if (isPointerInsideActiveToolbar(windowPosition, ownerKey)) {
        markToolbarInteraction(ownerKey);
        return;
    }
    if (isPointerInsideActiveEditor(windowPosition, ownerKey))
        return;
    if (toolbarInteractionOwnerKey_ == ownerKey)
        toolbarInteractionOwnerKey_.reset();
    // Qt hands the focus to the pressed widget before anyone sees the press: a focus found
    // there is the press's own (the ledger's input, the canvas) and stays. Only a press that
    // took none leaves the field without it.
    QWidget *focused = QApplication::focusWidget();
    // An ancestor counts as well, since the pressed widget may be a part of the one with the
    // focus, as the viewport is of a text edit.
    const bool pressTookFocus =
        focused && pressed && (focused == pressed || focused->isAncestorOf(pressed));
    if (focused && !pressTookFocus)
        focused->clearFocus();
    scheduleClearActiveBindingIfInactive(ownerKey);
}

node_content::NodeRichToolbar *RichToolbarBinding::shownToolbar() const {
    if (!activeBinding_)
        return nullptr;
    const QWidget *holder = toolbarSticky_
                                ? stickyToolbar_.data()
                                : toolbarSlotKeys_.value(activeBinding_->ownerKey).data();
    return holder ? holder->findChild<node_content::NodeRichToolbar *>() : nullptr;
}

bool RichToolbarBinding::eventFilter(QObject *watched, QEvent *event) {
    // The application filter also sees events sent to windows and other objects that are not
    // widgets, and the cast below needs a widget.
    if (event->type() == QEvent::MouseButtonPress && body_ && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        auto *press = static_cast<QMouseEvent *>(event);
        // A press travels up the parents that ignore it, each given a copy: it counts once, for
        // the widget it reached first.
        const bool seen =
            press->timestamp() == lastPressTimestamp_ &&
            press->globalPosition() == lastPressPosition_ &&
            (press == lastPress_ || (lastPressed_ && widget->isAncestorOf(lastPressed_)));
        // Presses outside the body, such as those in a dialog, are neither handled nor remembered.
        if (!seen && (widget == body_ || body_->isAncestorOf(widget))) {
            lastPress_ = press;
            lastPressed_ = widget;
            lastPressTimestamp_ = press->timestamp();
            lastPressPosition_ = press->globalPosition();
            // Mapped to the window's coordinates, the same that rectForKey uses.
            if (QWidget *window = body_->window())
                handleBodyPointerDown(window->mapFromGlobal(press->globalPosition().toPoint()),
                                      widget);
        }
    } else if (event->type() == QEvent::MouseButtonRelease && !ownersAwaitingRelease_.isEmpty()) {
        // Seen before the button acts on it: the check runs after what the release opens.
        for (const QString &ownerKey : std::exchange(ownersAwaitingRelease_, {}))
            scheduleClearActiveBindingIfInactive(ownerKey);
    } else if (watched == rightPane_ && event->type() == QEvent::Resize) {
        // The pinned toolbar is placed by hand, so its width has to follow the pane; the new
        // wrapping may also move the slot.
        refresh();
        afterFrame([this] { updateStickyState(); });
    }
    // Watches without taking part: the event goes on to its receiver in every case.
    return false;
}

// An equal binding is ignored, so activating the same editor again does not rebuild its toolbar.
void RichToolbarBinding::setBinding(std::optional<ActiveToolbarBinding> binding) {
    if (binding == activeBinding_)
        return;
    // No binding compares as an empty key. The sticky check is tied to the owner because the slot,
    // and so its position, is looked up by key alone.
    const bool ownerChanged = (binding ? binding->ownerKey : QString()) !=
                              (activeBinding_ ? activeBinding_->ownerKey : QString());
    activeBinding_ = std::move(binding);
    refresh();
    if (ownerChanged)
        afterFrame([this] { updateStickyState(); });
}

void RichToolbarBinding::setSticky(bool sticky) {
    toolbarSticky_ = sticky;
    refresh();
}

// Can be called at any time: slots and the pinned toolbar are rebuilt only if what they show
// differs from the present state. fillSlot does not add or remove slots, which the loop relies on.
void RichToolbarBinding::refresh() {
    for (auto it = toolbarSlotKeys_.begin(); it != toolbarSlotKeys_.end(); ++it)
        fillSlot(it.key());

    // Once this is false the pinned copy is deleted, and its QPointer becomes null, so the
    // geometry step below is skipped.
    const bool pinned = toolbarSticky_ && activeBinding_ && rightPane_;
    if (!pinned) {
        delete stickyToolbar_;
        stickyShows_.reset();
    } else if (!stickyToolbar_ || stickyShows_ != activeBinding_) {
        delete stickyToolbar_;
        stickyToolbar_ = new PinnedToolbarGround(rightPane_);
        auto *column = new QVBoxLayout(stickyToolbar_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(buildToolbarChildren(*activeBinding_));
        stickyShows_ = activeBinding_;
    }
    if (stickyToolbar_) {
        // The hint line wraps, so the height depends on the pane's width. heightForWidth gives -1
        // when the layout has no such dependence, and then the size hint is used.
        stickyToolbar_->setGeometry(0, 0, rightPane_->width(),
                                    stickyToolbar_->heightForWidth(rightPane_->width()) > 0
                                        ? stickyToolbar_->heightForWidth(rightPane_->width())
                                        : stickyToolbar_->sizeHint().height());
        // A child added to a visible parent stays hidden until it is shown, and it has to lie
        // above the scrolled content.
        stickyToolbar_->raise();
        stickyToolbar_->show();
    }

    // The key is remembered so that repeated refreshes queue one clearing, not several. The
    // clearing waits for the frame, as this may run inside setBinding; it then refreshes again,
    // which finds nothing stale and resets the memory.
    const std::optional<QString> stale = staleBindingOwnerKey();
    if (stale != lastStaleOwnerKey_) {
        lastStaleOwnerKey_ = stale;
        if (stale)
            afterFrame([this, ownerKey = *stale] { clearActiveBindingIfOwner(ownerKey); });
    }
}

// Gives the slot one of three contents: nothing for an owner that is not bound, an empty space
// while its toolbar is pinned, or the toolbar itself.
void RichToolbarBinding::fillSlot(const QString &ownerKey) {
    QWidget *slot = toolbarSlotKeys_.value(ownerKey);
    if (!slot)
        return;
    const bool bound = activeBinding_ && activeBinding_->ownerKey == ownerKey;
    const SlotShows shows = !bound           ? SlotShows::nothing
                            : toolbarSticky_ ? SlotShows::placeholder
                                             : SlotShows::toolbar;
    const auto current = slotShows_.constFind(ownerKey);
    // The kind alone is not enough: the same owner may come back with another controller or other
    // propositions, and then needs a new toolbar.
    const bool sameToolbar = shows == SlotShows::toolbar && slotToolbarFor_.contains(ownerKey) &&
                             slotToolbarFor_.value(ownerKey) == *activeBinding_;
    if (current != slotShows_.constEnd() && *current == shows &&
        (shows != SlotShows::toolbar || sameToolbar)) {
        // Set again on each pass, so that a height measured later reaches a slot that is already
        // holding the space.
        if (shows == SlotShows::placeholder)
            slot->setFixedHeight(toolbarHeight_);
        return;
    }
    slotShows_.insert(ownerKey, shows);
    clearChildren(slot);
    slotToolbarFor_.remove(ownerKey);
    switch (shows) {
    case SlotShows::nothing:
        slot->setFixedHeight(0);
        break;
    case SlotShows::placeholder:
        slot->setFixedHeight(toolbarHeight_);
        break;
    case SlotShows::toolbar: {
        // setFixedHeight in the other two cases set both limits, so both must be released before
        // the toolbar can take its own height.
        slot->setMinimumHeight(0);
        slot->setMaximumHeight(QWIDGETSIZE_MAX);
        slot->layout()->addWidget(buildToolbarChildren(*activeBinding_));
        slotToolbarFor_.insert(ownerKey, *activeBinding_);
        // Measured once, after a frame, when the layout has given the slot its height. Later
        // placeholders of all owners use that value, so the page below does not jump when the
        // toolbar moves to the pane's top.
        if (toolbarHeight_ <= 0) {
            QPointer<QWidget> measured = slot;
            afterFrame([this, measured] {
                if (toolbarHeight_ > 0 || !measured || !rectForKey(measured))
                    return;
                toolbarHeight_ =
                    measured->height() > 0 ? measured->height() : measured->sizeHint().height();
            });
        }
        break;
    }
    }
}

// Runs the work only if this object still exists and the page is visible by then; otherwise it is
// dropped, not postponed. The callers capture a bare this and depend on that check.
void RichToolbarBinding::afterFrame(std::function<void()> work) {
    if (!page_)
        return;
    QPointer<RichToolbarBinding> self = this;
    ui::afterFrame(page_.data(), [self, work = std::move(work)] {
        if (self && self->pageShown())
            work();
    });
}

bool RichToolbarBinding::pageShown() const {
    return page_ && page_->isVisible();
}

}  // namespace flow_editor
