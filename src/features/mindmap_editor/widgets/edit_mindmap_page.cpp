/*
 * Frames the map editor with a header and a body that show one of three things: the map, an error
 * or a loading ring. refresh() derives which one from the session's value. When that changes it
 * deletes the old trailing widget and body and builds new ones; while it stays on the map it
 * passes the new state to the widgets already there. The heartbeat hint and the notice listeners
 * are made on the first refresh and outlive these swaps.
 */
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"

#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_session_notices.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_session.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

// The error icon of the header's trailing side.
class ErrorIcon : public QWidget {
public:
    explicit ErrorIcon(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(20, 20);
    }

protected:
    // The colour is looked up at each paint, so a changed theme shows with the next repaint.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        ui::paintIcon(painter, ui::IconKind::alertCircle, QRectF(rect()),
                      ui::themeOf(this).destructive);
    }
};

}  // namespace

// hint_ and conflict_ stay null until the first refresh, which takes the null hint as its sign to
// create them.
MindmapEditPage::MindmapEditPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , scaffold_(new ui::Scaffold(this))
    , header_(new ui::Header())
    , back_(new MindmapBackAction(0))
    , hint_(nullptr)
    , trailing_(new QWidget())
    , stack_(new QWidget())
    , conflict_(nullptr) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold_);
    header_->titleLabel()->setAlignment(Qt::AlignCenter);
    header_->addLeading(back_);
    auto *trailingRow = new QHBoxLayout(trailing_);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(ui::space::sm);
    header_->addTrailing(trailing_);
    scaffold_->setHeader(header_);
    // A grid, because widgets put into the same cell lie on top of each other.
    auto *stack = new QGridLayout(stack_);
    stack->setContentsMargins(0, 0, 0, 0);
    scaffold_->setBody(stack_);
    // The views that read providers at once are made once the page is in its window.
    consumer_.start();
}

void MindmapEditPage::refresh() {
    if (!hint_) {
        hint_ = new MindmapHeartbeatCheckingHint(trailing_);
        // Placed first and given the stretch, so the state widget appended later sits to its right
        // at its own width.
        static_cast<QHBoxLayout *>(trailing_->layout())->insertWidget(0, hint_, 1);
        conflict_ = new MindmapHeartbeatConflictListener(stack_);
        // No pointer is kept: the parent owns the listener and deletes it with the page.
        new MindmapReplacedDraftNoticeListener(stack_);
    }
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    const authoring::RollbackState &rollback = consumer_.watch(authoring::rollbackProvider);
    // Data is asked for first, so a value that has both data and an error still shows the map.
    const Shown kind = value.hasData()    ? Shown::map
                       : value.hasError() ? Shown::error
                                          : Shown::loading;
    // Set exactly when the kind is map, so the later tests of state also test the kind. It points
    // into the provider's value and must not be kept beyond this call.
    const authoring::EditMindmapState *state = kind == Shown::map ? &*value.value() : nullptr;

    // The title.
    if (state) {
        const auto spectrum = state->spectrumSource();
        // Takes away the error view that an earlier refresh may have put in place of the title.
        header_->setTitleWidget(nullptr);
        header_->setTitle(QStringLiteral("题谱 ") +
                          (spectrum ? spectrum->spectrumName : QString()));
    } else if (kind == Shown::error) {
        // shown_ still holds the previous kind here, as it is updated at the end, so the view is
        // built on entering the error state and not again on each refresh.
        if (shown_ != Shown::error)
            header_->setTitleWidget(app::asyncErrorView(value.error(), value.stack(), [this] {
                consumer_.container().invalidate(authoring::editMindmapInitProvider);
            }));
        header_->setTitle(QString());
    } else {
        header_->setTitleWidget(nullptr);
        header_->setTitle(QStringLiteral("加载中..."));
    }
    // Without a map there is no history to go back through, hence 0.
    back_->setHistoryLength(state ? state->historyLength() : 0);

    // Whether open node editors hold drafts, asked once per refresh.
    // Whether open node editors hold drafts: watched, so that an editor leaving the stack (its
    // node saved or dropped) is seen even when the map itself does not change.
    const bool pendingDrafts =
        state && !consumer_.watch(authoring::pendingDraftNodeIdsProvider).isEmpty();

    if (kind != shown_) {
        // Deleted at once rather than later, so old and new widgets never share the layout.
        // actions_ and body_ name these same widgets and must not be used until the map case sets
        // them again.
        delete trailingState_.data();
        delete content_.data();
        switch (kind) {
        case Shown::map:
            actions_ = new MindmapSyncActions(
                MindmapSyncInputs::of(*state, rollback, pendingDrafts), false, trailing_);
            trailingState_ = actions_;
            body_ = new MindmapOverlayBody(*state, rollback, QMargins(), nullptr, nullptr, stack_);
            content_ = body_;
            break;
        case Shown::error: {
            trailingState_ = new ErrorIcon(trailing_);
            auto *text =
                ui::plainLabel(QStringLiteral("错误: ") + app::errorText(value.error()), stack_);
            text->setAlignment(Qt::AlignCenter);
            text->setWordWrap(true);
            content_ = text;
            break;
        }
        // The kind worked out above is never nothing; that value just marks a page that has not
        // shown anything yet.
        case Shown::nothing:
        case Shown::loading:
            trailingState_ = new ui::CircularProgress(16, trailing_);
            content_ = new QWidget(stack_);
            ui::column({ui::Stretch{}, ui::Item(new ui::CircularProgress(32), 0, Qt::AlignCenter),
                        ui::Stretch{}})
                .layout(content_);
            break;
        }
        trailing_->layout()->addWidget(trailingState_);
        static_cast<QGridLayout *>(stack_->layout())->addWidget(content_, 0, 0);
        // A newly created child lies above its older siblings, so the conflict listener has to be
        // brought back to the front after each swap.
        conflict_->raise();
        shown_ = kind;
    } else if (state) {
        // The kind is unchanged and is map, so both widgets exist. Updating them in place avoids
        // building a new map body for every edit.
        actions_->setInputs(MindmapSyncInputs::of(*state, rollback, pendingDrafts));
        body_->setStates(*state, rollback);
    }
}

}  // namespace mindmap_editor
