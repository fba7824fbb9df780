#pragma once

// The paste board of one editing session: the ordered ids of nodes copied out of the mind map,
// created for later use or taken back from the recycle bin. It belongs to the edit spectrum
// (loaded from its pasted nodes, written back by the local save, sent by the sync) and is not
// part of the undo history.

#include "lib/state/state.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace protocol {
struct EditSpectrum;
struct ServerNode;
}  // namespace protocol

namespace authoring {

struct PasteBoardState {
    QList<QUuid> nodeIds;  // oldest first; ids whose node is gone may remain
    std::int64_t spectrumId = 0;

    friend bool operator==(const PasteBoardState &, const PasteBoardState &) = default;
    // "PasteBoardState(nodeIds: [..], spectrumId: n)"
    QString toString() const;
};

// The board of a loaded edit spectrum: its spectrum id (else its spectrum's id) and a copy of
// its pasted nodes as stored. Throws state::StateError "EditSpectrum.spectrumId is null" when
// it has neither id.
PasteBoardState pasteBoardStateOf(const protocol::EditSpectrum &editSpectrum);

class PasteBoard : public state::Notifier<PasteBoardState> {
public:
    // False, and nothing changes, when the node is already on the board; else appends it.
    bool copyNode(const protocol::ServerNode &node);
    // Appends the node's id when it is not on the board.
    void addFromBin(const protocol::ServerNode &node);
    // The given ids without duplicates (first occurrence kept); the spectrum id stays.
    void overwritePasteBoard(const QList<QUuid> &ids);

protected:
    // Rebuilt from the loaded session whenever it publishes a new value; requires a value.
    PasteBoardState build(state::Ref &ref) override;
};

inline const state::NotifierProvider<PasteBoard> pasteBoardProvider("pasteBoardProvider",
                                                                    state::Lifetime::autoDispose);

}  // namespace authoring
