#include "shared/authoring/editing/paste_board.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/session/edit_mindmap_init.h"

#include <QSet>
#include <QStringList>

namespace authoring {

QString PasteBoardState::toString() const {
    QStringList ids;
    for (const auto &id : nodeIds)
        ids.append(id.toString(QUuid::WithoutBraces));
    return QStringLiteral("PasteBoardState(nodeIds: [%1], spectrumId: %2)")
        .arg(ids.join(QStringLiteral(", ")))
        .arg(spectrumId);
}

PasteBoardState pasteBoardStateOf(const protocol::EditSpectrum &editSpectrum) {
    std::optional<std::int64_t> spectrumId = editSpectrum.spectrumId;
    if (!spectrumId && editSpectrum.spectrum)
        spectrumId = editSpectrum.spectrum->id;
    if (!spectrumId)
        throw state::StateError("EditSpectrum.spectrumId is null");
    return PasteBoardState{editSpectrum.pastedNodes, *spectrumId};
}

PasteBoardState PasteBoard::build(state::Ref &ref) {
    const auto &loaded = ref.watch(editMindmapInitProvider);
    if (!loaded.hasValue() || !*loaded.value())
        throw state::StateError("pasteBoardProvider requires the loaded edit spectrum");
    return pasteBoardStateOf(**loaded.value());
}

bool PasteBoard::copyNode(const protocol::ServerNode &node) {
    if (state().nodeIds.contains(node.id))
        return false;
    PasteBoardState next = state();
    next.nodeIds.append(node.id);
    setState(std::move(next));
    return true;
}

void PasteBoard::addFromBin(const protocol::ServerNode &node) {
    copyNode(node);
}

void PasteBoard::overwritePasteBoard(const QList<QUuid> &ids) {
    QList<QUuid> unique;
    QSet<QUuid> seen;
    for (const auto &id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            unique.append(id);
        }
    setState(PasteBoardState{std::move(unique), state().spectrumId});
}

}  // namespace authoring
