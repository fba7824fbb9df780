#pragma once

// One rich toolbar for the many rich-text fields of the flow editor's right pane: bound to the
// field that last took the focus, shown directly above it, pinned to the top of the pane while
// that place is scrolled away, kept while the author works in it, and dropped after a press
// elsewhere, a loss of focus or a selection that no longer shows the field.

#include "lib/rich_text/controller.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace flow_editor {

struct ActiveToolbarBinding {
    QPointer<rich_text::Controller> controller;
    QString ownerKey;
    // None when the field offers none.
    std::optional<QList<node_content::PropositionPtr>> propositions;

    friend bool operator==(const ActiveToolbarBinding &a, const ActiveToolbarBinding &b) {
        return a.controller == b.controller && a.ownerKey == b.ownerKey &&
               a.propositions == b.propositions;
    }
};

inline const QString segmentHintText =
    QStringLiteral("当前环节暂无可插入命题。可在下方命题账本中将命题\"引入\"当前环节后再插入。");
inline const QString summaryHintText = QStringLiteral(
    "当前步骤暂无可插入命题。可在下方命题账本中将命题\"引入\"当前步骤的环节后再插入。");

struct RichToolbarBindingOptions {
    node_content::ToolbarControllerAction onInsertImage;
    node_content::ToolbarControllerAction onInsertVideo;
    // What the page has selected now; none for nothing.
    std::function<std::optional<QString>()> selectedSegmentId;
    std::function<std::optional<QString>()> selectedSummaryStepKey;
};

class RichToolbarBinding : public QObject {
    Q_OBJECT

public:
    // `page`: deferred steps act only while it is shown. `body`: every press inside it is seen.
    // `rightPane`: the frame around the scrolling column `scroll`; the pinned toolbar stands at
    // its top.
    RichToolbarBinding(QWidget *page, QWidget *body, QWidget *rightPane, QScrollArea *scroll,
                       RichToolbarBindingOptions options);
    ~RichToolbarBinding() override;

    // What the field editors call.
    void onEditorActivated(rich_text::Controller *controller, const QString &ownerKey,
                           const QString &label,
                           std::optional<QList<node_content::PropositionPtr>> propositions);
    void onEditorFocusChanged(const QString &ownerKey, bool hasFocus);
    void registerEditorRegion(const QString &ownerKey, QWidget *region);
    void unregisterEditorRegion(const QString &ownerKey);
    // The place directly above the field, the same widget for every call with the owner key.
    QWidget *buildToolbarSlot(const QString &ownerKey);
    void markToolbarInteraction(const QString &ownerKey);
    void clearToolbarInteraction(const QString &ownerKey);

    // What the page calls when its selection changed: a stale owner is dropped after the frame.
    void selectionChanged();

    bool isOwnerInActiveZone(const QString &ownerKey) const;
    void clearActiveBindingIfOwner(const QString &ownerKey);
    void scheduleClearActiveBindingIfInactive(const QString &ownerKey);
    // In window coordinates; none for no widget, one not shown or not laid out.
    static std::optional<QRect> rectForKey(const QWidget *key);
    bool isPointerInsideActiveEditor(QPoint windowPosition, const QString &ownerKey) const;
    bool isPointerInsideActiveToolbar(QPoint windowPosition, const QString &ownerKey) const;
    std::optional<QString> staleBindingOwnerKey() const;
    void updateStickyState();
    void onScroll();
    // The toolbar, the hint line when there are no propositions, and the divider, in a column.
    QWidget *buildToolbarChildren(const ActiveToolbarBinding &binding);
    // A press at `windowPosition` on `pressed` (none: a press that took no focus).
    void handleBodyPointerDown(QPoint windowPosition, const QWidget *pressed = nullptr);

    const std::optional<ActiveToolbarBinding> &activeBinding() const { return activeBinding_; }
    const QSet<QString> &focusedOwnerKeys() const { return focusedOwnerKeys_; }
    const std::optional<QString> &toolbarInteractionOwnerKey() const {
        return toolbarInteractionOwnerKey_;
    }
    bool toolbarSticky() const { return toolbarSticky_; }
    int toolbarHeight() const { return toolbarHeight_; }
    QWidget *stickyToolbar() const { return stickyToolbar_; }
    // The toolbar shown now, in place or pinned; none without a binding.
    node_content::NodeRichToolbar *shownToolbar() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBinding(std::optional<ActiveToolbarBinding> binding);
    void setSticky(bool sticky);
    // Brings the slots and the pinned toolbar in line with the state, as a rebuild would.
    void refresh();
    void fillSlot(const QString &ownerKey);
    void afterFrame(std::function<void()> work);
    bool pageShown() const;

    QPointer<QWidget> page_;
    QPointer<QWidget> body_;
    QPointer<QWidget> rightPane_;
    QPointer<QScrollArea> scroll_;
    RichToolbarBindingOptions options_;

    std::optional<ActiveToolbarBinding> activeBinding_;
    QSet<QString> focusedOwnerKeys_;
    // Fields whose inactivity check waits for the mouse button held down to be released.
    QSet<QString> ownersAwaitingRelease_;
    std::optional<QString> toolbarInteractionOwnerKey_;
    bool toolbarSticky_ = false;
    QHash<QString, QPointer<QWidget>> toolbarSlotKeys_;
    QHash<QString, QPointer<QWidget>> editorRegionKeys_;
    QPointer<QWidget> stickyToolbar_;
    int toolbarHeight_ = 0;
    // What each slot shows now, so that only a change rebuilds it.
    enum class SlotShows { nothing, placeholder, toolbar };
    QHash<QString, SlotShows> slotShows_;
    QHash<QString, ActiveToolbarBinding> slotToolbarFor_;
    std::optional<ActiveToolbarBinding> stickyShows_;
    std::optional<QString> lastStaleOwnerKey_;
    const QEvent *lastPress_ = nullptr;
    QPointer<QWidget> lastPressed_;
    quint64 lastPressTimestamp_ = 0;
    QPointF lastPressPosition_;
};

}  // namespace flow_editor
