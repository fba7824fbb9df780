#pragma once

// The paste board of one editing session: the ordered ids of nodes copied out of the mind map,
// created for later use or taken back from the recycle bin. It belongs to the edit spectrum
// (loaded from its pasted nodes, written back by the local save, sent by the sync) and is not
// part of the undo history.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace protocol {
struct EditSpectrum;
struct ServerNode;
struct SolutionFlow;
}  // namespace protocol

namespace authoring {

struct PasteBoardState {
    QList<QUuid> nodeIds;  // oldest first; ids whose node is gone may remain
    std::int64_t spectrumId = 0;

    friend bool operator==(const PasteBoardState &, const PasteBoardState &) = default;
    // "PasteBoardState(nodeIds: [..], spectrumId: n)"
    QString toString() const;
};

size_t qHash(const PasteBoardState &state, size_t seed = 0) noexcept;

// The board of a loaded edit spectrum: its spectrum id (else its spectrum's id) and a copy of
// its pasted nodes as stored. Throws state::StateError "EditSpectrum.spectrumId is null" when
// it has neither id.
PasteBoardState pasteBoardStateOf(const protocol::EditSpectrum &editSpectrum);

struct NodeSaveAsOptions {
    // Appends "(另存)" to the copy's title.
    bool direct = false;
    // Unsaved flows of the node's editor, upserted over the snapshot's before copying.
    std::optional<QList<std::shared_ptr<const protocol::SolutionFlow>>> solutionFlowDrafts;
};

class PasteBoard : public state::Notifier<PasteBoardState> {
public:
    // False, and nothing changes, when the node is already on the board; else appends it.
    bool copyNode(const protocol::ServerNode &node);
    // Appends the node's id when it is not on the board.
    void addFromBin(const protocol::ServerNode &node);
    // The given ids without duplicates (first occurrence kept); the spectrum id stays.
    void overwritePasteBoard(const QList<QUuid> &ids);
    // A node made for the board: registered as a detached node with its flows (one undo step),
    // then appended. Nothing at all when it is already on the board.
    void addNewNode(std::shared_ptr<const protocol::ServerNode> node,
                    std::optional<QList<std::shared_ptr<const protocol::SolutionFlow>>> flows = {});
    // Takes every entry of the node off the board, then starts a forced sync unless the map is
    // remote-synced.
    void removeFromPasteBoard(const protocol::ServerNode &node, QPointer<QWidget> context);
    // Deletes the node for good on the server; the board becomes the server's list. A failure
    // passes to the caller after its toast.
    QCoro::Task<void> deleteFromPasteBoard(std::shared_ptr<const protocol::ServerNode> node);

    // An independent copy of the node on the board: new ids for it, its problems' contents and
    // its flows, the same children. Shows "复制成功" on the context.
    QCoro::Task<void> nodeSaveAs(std::shared_ptr<const protocol::ServerNode> node,
                                 QPointer<QWidget> context, NodeSaveAsOptions options = {});

protected:
    // Rebuilt from the loaded session whenever it publishes a new value; requires a value.
    PasteBoardState build(state::Ref &ref) override;

private:
    // One undo step; false when the session refused it (a sync is running).
    bool registerDetached(
        std::shared_ptr<const protocol::ServerNode> node,
        const std::optional<QList<std::shared_ptr<const protocol::SolutionFlow>>> &flows);
    void append(const QUuid &id);
};

inline const state::NotifierProvider<PasteBoard> pasteBoardProvider("pasteBoardProvider",
                                                                    state::Lifetime::autoDispose);

// The board's nodes from the editing state, in board order; ids without a node are skipped.
extern const state::Provider<QList<std::shared_ptr<const protocol::ServerNode>>>
    pasteBoardNodesProvider;

}  // namespace authoring
