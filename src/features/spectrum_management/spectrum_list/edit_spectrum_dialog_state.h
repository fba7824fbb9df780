#pragma once

// What the create, copy and edit dialogs edit: the spectrum of the list's current page (none
// on the create card's page) with its name and introduction in controllers. The state is made
// anew, with new controllers, whenever the list or the page changes; the old controllers are
// disposed then, and when the dialog closes.

#include "features/spectrum_management/spectrum_list/spectrum_list_state.h"
#include "lib/state/async.h"

#include <QString>

#include <memory>
#include <optional>

namespace app {
class TextValue;
}
namespace rich_text {
class Controller;
}

namespace spectrum_management {

struct EditSpectrumState {
    SpectrumPtr spectrum;
    std::optional<QString> themeImage;
    std::shared_ptr<app::TextValue> nameController;
    std::shared_ptr<rich_text::Controller> descriptionController;

    friend bool operator==(const EditSpectrumState &, const EditSpectrumState &) = default;
};

// The introduction as stored: JSON text of a list of Delta operations. Empty or blank text is
// an empty document; anything else that is no such list throws delta::DeltaFormatError.
std::shared_ptr<rich_text::Controller> descriptionControllerFor(const QString &description);
// The document of the controller as the server stores it.
QString descriptionJson(const rich_text::Controller &controller);

// Loading while the list loads, its error when it failed or the introduction cannot be read.
// Built at once from what it watches, so that its hold on the list never lapses.
class EditSpectrumDialogNotifier : public state::Notifier<state::AsyncValue<EditSpectrumState>> {
protected:
    state::AsyncValue<EditSpectrumState> build(state::Ref &ref) override;
};

inline const state::NotifierProvider<EditSpectrumDialogNotifier>
    editSpectrumDialogProvider("editSpectrumDialogProvider", state::Lifetime::autoDispose);

}  // namespace spectrum_management
