/*
 * Shows the editing session as one exchangeable content widget: a spinner, an error view or the
 * map body. refresh(), the consumer's callback, lets showPendingValue handle a session without a
 * usable value and otherwise either builds the body or feeds the new state to the one that stands.
 * shown_ records which content is up and so decides between the two.
 */
#include "features/mindmap_editor/widgets/mindmap_panel.h"

#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_session_notices.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "lib/ui/layout_builder.h"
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
#include <QVBoxLayout>

namespace mindmap_editor {

MindmapPanel::MindmapPanel(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    auto *stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    consumer_.start();
}

void MindmapPanel::refresh() {
    // conflict_ doubles as the mark that both listeners exist, so they are made once. They come
    // before the early return below, which lets them listen while the session is still loading or
    // has failed.
    if (!conflict_) {
        conflict_ = new MindmapHeartbeatConflictListener(this);
        new MindmapReplacedDraftNoticeListener(this);
    }
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    const authoring::RollbackState &rollback = consumer_.watch(authoring::rollbackProvider);
    // Deleting the old content takes its children along, so when the map gives way to another
    // view, body_, back_, hint_ and actions_ turn null by themselves. New content stacks above
    // older siblings, hence the raise of the listener.
    const auto showContent = [this](Shown kind, QWidget *view) {
        delete content_.data();
        content_ = view;
        static_cast<QGridLayout *>(layout())->addWidget(content_, 0, 0);
        conflict_->raise();
        shown_ = kind;
    };
    if (app::showPendingValue(
            value, value.hasData(), shown_, Shown::error, Shown::loading,
            [this] { consumer_.container().invalidate(authoring::editMindmapInitProvider); },
            [&](Shown kind, QWidget *view) {
                // The view handed in is not used for loading: it is deleted, and a spinner centred
                // between two stretches takes its place.
                if (kind == Shown::loading) {
                    delete view;
                    view = new QWidget();
                    ui::column({ui::Stretch{},
                                ui::Item(new ui::CircularProgress(32), 0, Qt::AlignCenter),
                                ui::Stretch{}})
                        .layout(view);
                }
                showContent(kind, view);
            }))
        return;
    const authoring::EditMindmapState &state = *value.value();
    // Whether open node editors hold drafts: watched, so that an editor leaving the stack (its
    // node saved or dropped) is seen even when the map itself does not change.
    const bool pendingDrafts = !consumer_.watch(authoring::pendingDraftNodeIdsProvider).isEmpty();
    // Updating in place keeps the map's widgets, and with them the focus, across edits; after a
    // spinner or an error shown_ is no longer map and everything is built anew.
    if (shown_ == Shown::map) {
        back_->setHistoryLength(state.historyLength());
        actions_->setInputs(MindmapSyncInputs::of(state, rollback, pendingDrafts));
        body_->setStates(state, rollback);
        return;
    }
    back_ = new MindmapBackAction(state.historyLength());
    QWidget *leading = ui::column({back_.data()}).margins(8).widget();
    QWidget *trailing = new QWidget();
    hint_ = new MindmapHeartbeatCheckingHint(trailing);
    actions_ = new MindmapSyncActions(MindmapSyncInputs::of(state, rollback, pendingDrafts), true,
                                      trailing);
    ui::column(
        {ui::Item(hint_.data(), 0, Qt::AlignRight), ui::Item(actions_.data(), 0, Qt::AlignRight)})
        .spacing(ui::space::xxs)
        .layout(trailing);
    // Maximum stops the column from growing taller than its hint, so it covers no more of the map
    // than it needs.
    trailing->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    body_ =
        new MindmapOverlayBody(state, rollback, QMargins(12, 12, 0, 12), leading, trailing, this);
    showContent(Shown::map, body_);
}

}  // namespace mindmap_editor
