/*
 * Builds the state behind the spectrum form from the list and its current page index. Both are
 * watched, so a change in either runs build() again and makes fresh controllers. A failed list and
 * an unreadable introduction both come out as an error value, so the view has one path for showing
 * them.
 */
#include "features/spectrum_management/spectrum_list/edit_spectrum_dialog_state.h"

#include "lib/delta/delta.h"
#include "lib/rich_text/controller.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/session/email_sign_in_controller.h"
#include "shared/rich_content/clipboard_paste.h"

namespace spectrum_management {

namespace {

// Deleted on a later turn: an editor view that shows the controller may go after it.
template <class T>
std::shared_ptr<T> ownedLater(T *object) {
    return std::shared_ptr<T>(object, [](T *owned) { owned->deleteLater(); });
}

}  // namespace

std::shared_ptr<rich_text::Controller> descriptionControllerFor(const QString &description) {
    // An empty introduction is allowed in a stored spectrum; it reads as an empty document.
    const delta::Delta document =
        description.trimmed().isEmpty()
            ? delta::Delta::emptyDocument()
            : delta::Delta::fromJsonText(description.toStdString(), delta::Delta::Shapes::listOnly);
    // release() hands the bare object over, so that the deleter above governs its end in place of
    // an immediate delete.
    return ownedLater(rich_content::createClipboardAwareController(
                          document, rich_text::TextSelection::collapsed(0))
                          .release());
}

QString descriptionJson(const rich_text::Controller &controller) {
    return QString::fromStdString(controller.document().toJsonText());
}

state::AsyncValue<EditSpectrumState> EditSpectrumDialogNotifier::build(state::Ref &ref) {
    using Value = state::AsyncValue<EditSpectrumState>;
    // Both watches stand before the first return, so the two dependencies are registered whichever
    // branch the build takes.
    const int pageIndex = ref.watch(spectrumListPageIndexProvider);
    const state::AsyncValue<SpectrumEditList> &list = ref.watch(spectrumListProvider);
    if (list.hasError())
        return Value::error(list.error(), list.stack());
    if (!list.hasData())
        return Value::loading();
    try {
        const QList<EditSpectrumPtr> &items = list.value()->spectrums();
        EditSpectrumState built;
        QString name;
        QString description;
        // An index outside the list, such as 3 with three spectrums, is no error: spectrum stays
        // null and both controllers start empty.
        if (pageIndex >= 0 && pageIndex < items.size()) {
            const EditSpectrumPtr &item = items[pageIndex];
            if (!item || !item->spectrum)
                throw state::StateError("EditSpectrum.spectrum is null");
            built.spectrum = item->spectrum;
            built.themeImage = item->spectrum->themeImage;
            name = item->spectrum->spectrumName;
            description = item->spectrum->description;
        }
        built.descriptionController = descriptionControllerFor(description);
        built.nameController = ownedLater(new app::TextValue());
        built.nameController->setText(name);
        // The callback owns a share of the controller, so it is still there to dispose even when
        // nothing else holds it.
        ref.onDispose([controller = built.descriptionController] { controller->dispose(); });
        return Value::data(std::move(built));
    } catch (...) {
        return Value::error(std::current_exception());
    }
}

}  // namespace spectrum_management
