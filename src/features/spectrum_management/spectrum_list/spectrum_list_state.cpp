/*
 * Loads the author's spectrums from the server and applies later changes without fetching them
 * again. Adding and updating copy the loaded list, alter the copy and store it with setState;
 * deleting asks the server first and filters the list only after a true answer.
 */
#include "features/spectrum_management/spectrum_list/spectrum_list_state.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"

#include <stdexcept>

namespace spectrum_management {

QCoro::Task<SpectrumEditList> SpectrumList::buildAsync(state::Ref &ref) {
    const std::shared_ptr<protocol::Client> client = ref.watch(app::clientProvider);
    auto spectrums = co_await client->spectrum.findSpectrums();
    co_return SpectrumEditList(std::move(spectrums));
}

// The reference points into the current state, so callers copy the list before setState replaces
// it.
const SpectrumEditList &SpectrumList::loaded() const {
    const state::AsyncValue<SpectrumEditList> &current = state();
    if (!current.hasData())
        throw state::StateError("spectrumListProvider holds no loaded list");
    return *current.value();
}

void SpectrumList::addSpectrum(EditSpectrumPtr spectrum) {
    QList<EditSpectrumPtr> items = loaded().spectrums();
    items.append(std::move(spectrum));
    setState(state::AsyncValue<SpectrumEditList>::data(SpectrumEditList(std::move(items))));
}

void SpectrumList::updateSpectrum(int index, SpectrumPtr spectrum) {
    QList<EditSpectrumPtr> items = loaded().spectrums();
    if (index < 0 || index >= items.size())
        throw std::out_of_range("SpectrumList.updateSpectrum: index " + std::to_string(index) +
                                " outside the list of " + std::to_string(items.size()));
    // The copied list still shares its items with the stored one, so the slot gets another item
    // instead of the old one being changed in place; a comparison by identity would see no
    // difference otherwise.
    items[index] = items[index]->copyWith({.spectrum = std::move(spectrum)});
    setState(state::AsyncValue<SpectrumEditList>::data(SpectrumEditList(std::move(items))));
}

QCoro::Task<bool> SpectrumList::deleteSpectrum(std::int64_t spectrumId) {
    // Held: the provider may go while the call runs, and with it the element's last owner.
    const auto self = shared_from_this();
    const std::shared_ptr<protocol::Client> client = ref().read(app::clientProvider);
    const bool deleted = co_await client->spectrum.deleteSpectrum(spectrumId);
    // The list is read after the wait, so spectrums added meanwhile stay. Without a mounted
    // notifier or data, only the answer is returned.
    if (deleted && mounted() && state().hasData()) {
        QList<EditSpectrumPtr> kept;
        for (const EditSpectrumPtr &item : state().value()->spectrums())
            if (!(item && item->spectrum && item->spectrum->id == spectrumId))
                kept.append(item);
        setState(state::AsyncValue<SpectrumEditList>::data(SpectrumEditList(std::move(kept))));
    }
    co_return deleted;
}

}  // namespace spectrum_management
