#pragma once

// A loaded editing session shown in a window, for the node tiles: the sheets and dialogs open
// on that window, the local draft goes to a temporary folder, the paste board and the route's
// mode live as the editing page keeps them, and the node editor is scripted: it records each
// opening and either saves what the test makes of it or is left without saving.

#include "features/mindmap_editor/mindmap_commands.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "services/config/route_providers.h"
#include "shared/authoring/edit_mindmap_session.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "support/drain_events.h"

#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

namespace tiles_test {

using namespace edit_mindmap_test;

struct EditorOpening {
    node_editing::ContentInitArgsPtr args;
    std::optional<node_content::NodeEditRequest> request;
    // Whether a sheet was showing while the editor was open.
    bool sheetShown = false;
};

struct ScriptedEditor {
    std::vector<EditorOpening> openings;
    // Makes the saved node from what the editor was opened with; none: left without saving.
    std::function<std::shared_ptr<ServerNode>(const node_editing::ContentInitArgs &)> save;
    // Adds links and flow drafts to the editor's transaction before it saves.
    std::function<void(node_editing::NodeEditTransaction &)> prepare;
    QPointer<QWidget> window;
};

inline QCoro::Task<> runScriptedEditor(std::shared_ptr<ScriptedEditor> editor,
                                       node_editing::ContentInitArgsPtr args,
                                       node_content::NodeSaveCallback onSave,
                                       std::optional<node_content::NodeEditRequest> request) {
    bool sheetShown = false;
    for (ui::Overlay *overlay : ui::Overlay::openOverlays(editor->window))
        sheetShown = sheetShown || overlay->isVisible();
    editor->openings.push_back({args, request, sheetShown});
    if (!editor->save)
        co_return;
    QList<node_editing::ConstNodePtr> children;
    if (request && request->initialChildNodes)
        children = *request->initialChildNodes;
    auto transaction = std::make_shared<node_editing::NodeEditTransaction>(children);
    if (editor->prepare)
        editor->prepare(*transaction);
    auto saved = editor->save(*args);
    co_await onSave(saved, transaction);
}

// Made before the session, which is given the editor's hook.
struct TileSessionParts {
    std::shared_ptr<ScriptedEditor> editor_ = std::make_shared<ScriptedEditor>();
    std::shared_ptr<QTemporaryDir> drafts_ = std::make_shared<QTemporaryDir>();
};

// The editor saves a copy of what it was opened on (a new node named after the name, else N,
// when opened on none), renamed when a name is given.
inline void saveAs(ScriptedEditor &editor, const QString &name = {}) {
    editor.save = [name](const node_editing::ContentInitArgs &args) {
        auto node = args.node ? std::make_shared<ServerNode>(*args.node)
                              : makeNode(name.isEmpty() ? QStringLiteral("N") : name);
        if (!name.isEmpty())
            node->title = name;
        return node;
    };
}

// The mind-map and node groups of the registry.
inline state::Override nodeCommandGroups() {
    return commands::commandGroupsProvider.overrideWithValue(commands::CommandGroups{
        mindmap_editor::registerMindmapCommands, mindmap_editor::registerNodeCommands, {}, {}});
}

class TileSession : private TileSessionParts, public Session {
public:
    explicit TileSession(EditSpectrumPtr editSpectrum,
                         ui::Brightness brightness = ui::Brightness::light,
                         std::vector<state::Override> more = {})
        : TileSessionParts()
        , Session(std::move(editSpectrum), overrides(editor_, drafts_, std::move(more))) {
        mode_ = container()->listen(app::routeMindmapEditorModeProvider, [](auto, auto &) {});
        if (value().hasData())
            board_ = container()->listen(pasteBoardProvider, [](auto, auto &) {});
        state::Container::attach(&window, container());
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        column->addStretch(1);
        window.resize(420, 640);
        window.show();
        editor_->window = &window;
        test_support::drainEvents();
    }
    template <class W>
    W *add(W *widget) {
        column->insertWidget(column->count() - 1, widget);
        widget->show();
        test_support::drainEvents();
        return widget;
    }

    ScriptedEditor &editor() { return *editor_; }
    QList<ui::Overlay *> overlays() { return ui::Overlay::openOverlays(&window); }
    ui::Overlay *topOverlay() {
        const auto open = overlays();
        return open.isEmpty() ? nullptr : open.last();
    }
    template <class W>
    W *inTop() {
        ui::Overlay *top = topOverlay();
        return top ? top->findChild<W *>() : nullptr;
    }
    ConstNodePtr node(const QString &name) { return state().nodeById(idOf(name)); }
    QStringList boardNames() { return namesOf(container()->read(pasteBoardProvider).nodeIds); }
    QStringList binNames() { return namesOf(history().removedNodeIds.to<QList<QUuid>>()); }

    QWidget window;
    QVBoxLayout *column = nullptr;

private:
    static std::vector<state::Override> overrides(const std::shared_ptr<ScriptedEditor> &editor,
                                                  const std::shared_ptr<QTemporaryDir> &drafts,
                                                  std::vector<state::Override> more) {
        const node_content::OpenNodeEditor open =
            [editor](node_editing::ContentInitArgsPtr args, QWidget *,
                     node_content::NodeSaveCallback onSave,
                     std::optional<node_content::NodeEditRequest> request) {
                return runScriptedEditor(editor, std::move(args), std::move(onSave),
                                         std::move(request));
            };
        more.push_back(node_content::openNodeEditorProvider.overrideWithValue(open));
        more.push_back(mindmapLocalCacheRepositoryProvider.overrideWithValue(
            std::make_shared<const MindmapLocalCacheRepository>(drafts->path())));
        return more;
    }

    state::Subscription mode_;
    state::Subscription board_;
};

}  // namespace tiles_test
