#pragma once

// The author's spectrums as the list pages show them, and the page the pager shows. Both drop
// their state when the author home goes, so a new home fetches the list again from page 0.

#include "lib/state/async.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <cstdint>
#include <memory>

namespace protocol {
struct EditSpectrum;
struct Spectrum;
}  // namespace protocol

namespace spectrum_management {

using EditSpectrumPtr = std::shared_ptr<protocol::EditSpectrum>;
using SpectrumPtr = std::shared_ptr<protocol::Spectrum>;

// The author's spectrums in the server's order; what this client added goes to the end.
class SpectrumEditList {
public:
    SpectrumEditList() = default;
    explicit SpectrumEditList(QList<EditSpectrumPtr> spectrums)
        : spectrums_(std::move(spectrums)) {}

    const QList<EditSpectrumPtr> &spectrums() const { return spectrums_; }

    // Items compare by identity, in order: a refetch is a change even when the texts match.
    friend bool operator==(const SpectrumEditList &, const SpectrumEditList &) = default;

private:
    QList<EditSpectrumPtr> spectrums_;
};

class SpectrumList : public state::AsyncNotifier<SpectrumEditList> {
public:
    // Both throw state::StateError while the list holds no data.
    void addSpectrum(EditSpectrumPtr spectrum);
    // The item at `index` with its spectrum replaced; std::out_of_range outside the list.
    void updateSpectrum(int index, SpectrumPtr spectrum);
    // The server's answer; on true the list loses every item of that spectrum id.
    QCoro::Task<bool> deleteSpectrum(std::int64_t spectrumId);

protected:
    QCoro::Task<SpectrumEditList> buildAsync(state::Ref &ref) override;

private:
    const SpectrumEditList &loaded() const;
};

inline const state::NotifierProvider<SpectrumList>
    spectrumListProvider("spectrumListProvider", state::Lifetime::autoDispose);

// The page the pager shows: 0 … n−1 the spectrums, n the create card. The pager writes it.
class SpectrumListPageIndex : public state::Notifier<int> {
protected:
    int build(state::Ref &) override { return 0; }
};

inline const state::NotifierProvider<SpectrumListPageIndex>
    spectrumListPageIndexProvider("spectrumListPageIndexProvider", state::Lifetime::autoDispose);

}  // namespace spectrum_management
