#pragma once

// Saving to the local draft, synchronising with the server and switching rollback mode, with
// an optional one-word save state above the buttons. The buttons run the commands "mindmap.save"
// and "mindmap.sync" (which test their own conditions again) and the rollback toggle. Nothing in
// a mode without saving and syncing.

#include "features/mindmap_editor/widgets/queued_consumer.h"
#include "lib/ui/buttons.h"
#include "shared/authoring/model/edit_mindmap_state.h"
#include "shared/authoring/model/rollback_state.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace mindmap_editor {

struct MindmapSyncInputs {
    bool editorDirty = false;
    bool localSaved = true;
    bool remoteSynced = true;
    bool onloading = false;
    bool rollbackActive = false;
    bool hasSyncDifference = false;
    bool pendingDrafts = false;

    static MindmapSyncInputs of(const authoring::EditMindmapState &state,
                                const authoring::RollbackState &rollback, bool pendingDrafts);
};

// What the buttons and the state line show for the inputs.
struct MindmapSyncPresentation {
    bool needsSave = false;
    bool saveEnabled = false;
    bool syncEnabled = false;
    bool showRollback = false;
    // Drafts first, then synced, then saved, else unsaved.
    QString stateLine;

    static MindmapSyncPresentation of(const MindmapSyncInputs &inputs);
};

class MindmapSyncActions : public QWidget {
    Q_OBJECT

public:
    static QString helpText();

    MindmapSyncActions(MindmapSyncInputs inputs, bool showStateLine, QWidget *parent);
    void setInputs(MindmapSyncInputs inputs);

    // Null while the mode hides the group; the rollback button is hidden without a sync
    // difference.
    ui::Button *rollbackButton() const { return rollback_; }
    ui::Button *saveButton() const { return save_; }
    ui::Button *syncButton() const { return sync_; }
    QLabel *stateLabel() const { return stateLabel_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void build();

    MindmapSyncInputs inputs_;
    bool showStateLine_;
    QueuedConsumer consumer_;
    std::optional<bool> allowed_;
    QPointer<QWidget> content_;
    QPointer<ui::Button> rollback_;
    QPointer<ui::Button> save_;
    QPointer<ui::Button> sync_;
    QPointer<QLabel> stateLabel_;
};

}  // namespace mindmap_editor
