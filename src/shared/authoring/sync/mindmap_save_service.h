#pragma once

// The editor's one service for keeping the work of an editing session: commits what open node
// editors still hold, writes the local draft, commits a node when its editor saves it, and
// synchronises with the server (then uploads the released media), turning every outcome into a
// toast, a recharge dialog or a retry.

#include "shared/authoring/edit_mindmap_notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

class QWidget;

namespace authoring {

class MindmapSaveService {
public:
    // Reads the session's providers through the reference; it must outlive the service.
    explicit MindmapSaveService(state::Ref &ref);
    virtual ~MindmapSaveService() = default;

    QCoro::Task<void> saveAllNodes(bool silent = false);
    // Virtual so that a test can stand in a commit that takes its time.
    virtual QCoro::Task<void> commitOpenEditorDrafts();
    // Throws state::StateError when there is nothing to save from, and any failure of the write.
    QCoro::Task<void> saveLocal(bool silent);
    QCoro::Task<void> saveNodeImmediately(ConstNodePtr node, QList<ChildLinkInfo> childLinks,
                                          QList<FlowPtr> solutionFlowDrafts);
    // `context`: the view that asked; dialogs open only while it is still shown.
    QCoro::Task<void> sync(QPointer<QWidget> context = {}, bool force = false);

    // The local draft of the state: the loaded edit spectrum with the state's snapshot, paste
    // board and violation markers.
    std::shared_ptr<protocol::EditSpectrum> buildDraft(const EditMindmapState &state) const;

private:
    QCoro::Task<std::optional<std::int64_t>> _loadAuthorBalance();
    const EditMindmapState *currentState() const;
    void toast(const QPointer<QWidget> &context, const QString &title) const;
    QCoro::Task<void> runSync(QPointer<QWidget> context, bool force, bool needsLocalSave);
    QCoro::Task<void> handleSyncFailure(std::exception_ptr failure, QPointer<QWidget> context);
    QCoro::Task<void> offerRechargeForSync(int requiredPoints, QPointer<QWidget> context);
    QCoro::Task<void> offerRechargeForMedia(int requiredPoints, QPointer<QWidget> context);

    state::Ref &ref_;
};

extern const state::Provider<std::shared_ptr<MindmapSaveService>> mindmapSaveServiceProvider;

}  // namespace authoring
