#pragma once

// What the node tiles share: running a press's work to its end with failures logged, reading
// the editing session, and opening the node editor from inside a sheet.

#include "lib/state/state.h"
#include "services/node_editing/content_init_args.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/node_content/embeds/node_editor_hook.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace mindmap_editor {

// Runs the work of a press; a failure is logged with the tag and shown as a toast near the
// owner while it is still there.
void runTileAction(QWidget *owner, const char *tag, QCoro::Task<> work);

// The session's state while it holds data, else null.
const authoring::EditMindmapState *loadedMindmapState(state::Container &container);

// What a tile opens a sheet or the node editor with: the view's container and the session as
// it is now (its index kept alive with it).
struct LoadedSession {
    std::shared_ptr<state::Container> container;
    std::shared_ptr<const authoring::EditMindmapState> state;
    std::int64_t spectrumId = 0;

    node_editing::ConstIndexPtr index() const {
        return node_editing::ConstIndexPtr(state, &state->index());
    }
};
// None while the session holds no data.
std::optional<LoadedSession> loadedSessionOf(QWidget *view);

// The page under the sheets and dialogs of the context's window: the node editor is a page of
// the router, and a sheet's content sits outside every page stack. The context itself when it
// is inside one (or when the window has none).
QWidget *pageUnderSheets(QWidget *context);

// Opens the node editor for a tile or sheet and completes when it closes. The sheets of the
// window step aside while the editor is open (they would cover its page) and come back if
// they are still open afterwards.
QCoro::Task<>
openNodeEditorFrom(QWidget *context, std::shared_ptr<state::Container> container,
                   node_editing::ContentInitArgsPtr args, node_content::NodeSaveCallback onSave,
                   std::optional<node_content::NodeEditRequest> request = std::nullopt);

// The flow drafts of a transaction as the session stores them.
QList<authoring::FlowPtr> flowDraftsOf(const node_editing::NodeEditTransaction &transaction);

// A short message of the tiles, through the session's toast presenter.
void showTileToast(state::Container &container, QWidget *context, const QString &title,
                   const std::optional<QString> &description = std::nullopt);

}  // namespace mindmap_editor
