/*
 * Shows the dialogs that create, copy, edit and delete a spectrum, and runs the server work behind
 * each. An opener finds the pager and the container, builds the dialog and awaits it; the dialog's
 * button starts a separate coroutine. That coroutine gathers what it needs before its first await,
 * does its server calls under a loading cover and changes the shared list through its notifier. It
 * then checks again what is still on screen before it closes the dialog, shows a toast or opens
 * the editor. A missing form, id or answer ends it by exception.
 */
#include "features/spectrum_management/spectrum_list/spectrum_list_flows.h"

#include "features/spectrum_management/spectrum_list/edit_spectrum_dialog_state.h"
#include "features/spectrum_management/spectrum_list/edit_spectrum_view.h"
#include "features/spectrum_management/spectrum_list/spectrum_header_image.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_internal.h"
#include "features/spectrum_management/spectrum_list/spectrums_edit_pageview.h"
#include "lib/ui/buttons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/session/email_sign_in_controller.h"
#include "shared/authoring/session/mindmap_edit_navigation_guard.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/blurred_barrier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace spectrum_management {

namespace {

// A server answer that the flow cannot go on without.
class MissingAnswer : public std::runtime_error {
public:
    // The call's name makes up the message, so a null from addSpectrum reads "spectrum.addSpectrum
    // returned null".
    explicit MissingAnswer(const std::string &call)
        : std::runtime_error(call + " returned null") {}
};

// Hands a non-null answer straight through, so an awaited call can be wrapped in place and its
// result used without a further null test. A null one throws and skips the rest of the flow's
// work.
template <class T>
T required(T answer, const char *call) {
    if (!answer)
        throw MissingAnswer(call);
    return answer;
}

// The form as the action starts: name and introduction are read once, here. A later change of
// the list rebuilds the form, which must not change what this action sends or says.
struct FormSnapshot {
    QString name;
    QString description;
};

// Gives copies of the two texts, not the controllers, so the result stays valid when the form is
// rebuilt or destroyed. A failed form rethrows its own error and a loading one throws StateError;
// the flows call this first, so in both cases nothing has been sent to the server.
FormSnapshot readForm(state::Container &container) {
    const state::AsyncValue<EditSpectrumState> &value = container.read(editSpectrumDialogProvider);
    if (value.hasError())
        std::rethrow_exception(value.error());
    if (!value.hasData())
        throw state::StateError("the spectrum form is still loading");
    const EditSpectrumState &form = *value.value();
    return {form.nameController->text(), descriptionJson(*form.descriptionController)};
}

// Takes shared ownership of the notifier. The provider is autoDispose and may let go of it when
// the dialog closes, while a flow still has an upload to await on it.
std::shared_ptr<SpectrumHeaderImageNotifier> headerImage(state::Container &container) {
    auto &notifier = container.notifier(spectrumHeaderImageProvider);
    return std::static_pointer_cast<SpectrumHeaderImageNotifier>(notifier.shared_from_this());
}

// The id a created or copied spectrum goes by.
std::optional<std::int64_t> spectrumIdOf(const protocol::EditSpectrum &record) {
    // The record's own id wins; the nested spectrum's id is the fallback, and the result is none
    // when neither is there.
    if (record.spectrumId)
        return record.spectrumId;
    return record.spectrum ? record.spectrum->id : std::nullopt;
}

// Turns a missing id into a StateError. Callers pass a none for a null record too, so this one
// check covers a missing record, a missing spectrum and a missing id.
std::int64_t requiredId(std::optional<std::int64_t> id) {
    if (!id)
        throw state::StateError(missingSpectrumIdMessage.toStdString());
    return *id;
}

// The pager the context sits in: toasts and the editor's opening go there once a dialog is gone.
QPointer<QWidget> pagerOf(QWidget *context) {
    // The walk starts at the context itself and goes up through its parents. Without a pager among
    // them the context stands in, so the result is null just when the context is, or once the
    // widget is destroyed.
    for (QWidget *widget = context; widget; widget = widget->parentWidget())
        if (auto *pager = qobject_cast<SpectrumsEditPageview *>(widget))
            return pager;
    return context;
}

std::shared_ptr<state::Container> containerOf(QWidget *context) {
    return state::Container::of(context);
}

// Both tests are needed: the pointer turns null when the dialog is destroyed, while a dialog that
// was dismissed may still exist as a finished object.
void closeIfShown(const QPointer<SpectrumFormDialog> &dialog) {
    if (dialog && !dialog->isFinished())
        dialog->done();
}

// Asked again after each long await, because the user can dismiss the dialog while a call is on
// its way.
bool dialogShown(const QPointer<ui::Overlay> &dialog) {
    return dialog && !dialog->isFinished();
}

// ---- The flows -------------------------------------------------------------------------------

QCoro::Task<> createSpectrum(QPointer<SpectrumFormDialog> dialog, QPointer<QWidget> createCard,
                             QPointer<QWidget> pager, std::shared_ptr<state::Container> container) {
    // Form, client and header notifier are all taken before the first await. After it the dialog
    // may be gone, and with it the form these come from.
    const FormSnapshot form = readForm(*container);
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    const auto header = headerImage(*container);
    const QPointer<QWidget> view = dialog ? dialog->form() : nullptr;
    EditSpectrumPtr created;
    // The closure refers to this coroutine's locals and parameters instead of copying them. They
    // stay alive because the coroutine awaits the loading task below before it goes on; starting
    // this work without awaiting it would leave dangling references.
    const auto work = [&]() -> QCoro::Task<> {
        auto adding = client->spectrum.addSpectrum(form.description, form.name);
        EditSpectrumPtr record = required(co_await std::move(adding), "spectrum.addSpectrum");
        std::optional<QString> url;
        // The spectrum exists on the server from here on. If the dialog was dismissed during the
        // call, the upload is skipped and the spectrum still goes into the list, without a header
        // image.
        if (dialogShown(dialog.data())) {
            // The new spectrum is passed along because the dialog was opened without one, and the
            // upload needs to know whose image it is.
            auto uploading = header->uploadImage(
                view, required(record->spectrum, "spectrum.addSpectrum (its spectrum)"));
            url = co_await std::move(uploading);
        }
        // No URL means no image was picked or the upload failed. Neither stops the creation: the
        // record goes on as the server first returned it.
        if (url) {
            const std::int64_t id = requiredId(spectrumIdOf(*record));
            auto storing = client->cos.updateSpectrumThemeUrl(id, *url);
            SpectrumPtr stored =
                required(co_await std::move(storing), "cos.updateSpectrumThemeUrl");
            // The list entry takes the spectrum from this last answer, so it shows the stored
            // header image without a reload.
            record = record->copyWith({.spectrum = stored});
        }
        container->notifier(spectrumListProvider).addSpectrum(record);
        // Set as the last step of the work, for the code after the loading cover, which reads the
        // new id from it.
        created = record;
    };
    // The cover goes over the dialog, or over the pager when the dialog is already gone.
    auto loading =
        app::runWithLoading<void>(dialog ? static_cast<QWidget *>(dialog) : pager.data(), work);
    co_await std::move(loading);
    closeIfShown(dialog);
    // The editor opens just when the create card is still on show. A user who has moved on is not
    // pulled into it; the new spectrum is in the list either way.
    if (!detail::isShown(createCard))
        co_return;
    const std::int64_t id = requiredId(spectrumIdOf(*created));
    auto opening = authoring::navigateToMindmapEditGuarded(
        pager, container->read(authoring::mindmapOpenLockGuardProvider), id);
    co_await std::move(opening);
}

// Copies on the server first, then gives the copy its own header image if one was picked. The
// upload cannot come earlier, as it needs the copy's spectrum.
QCoro::Task<> copySpectrum(QPointer<SpectrumFormDialog> dialog, EditSpectrumPtr source,
                           QPointer<QWidget> pager, std::shared_ptr<state::Container> container) {
    const FormSnapshot form = readForm(*container);
    // The test runs left to right, so a null source or a source without a spectrum gives none and
    // throws here, before any copy is made.
    const std::int64_t sourceId =
        requiredId(source && source->spectrum ? source->spectrum->id : std::nullopt);
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    const auto header = headerImage(*container);
    const QPointer<QWidget> view = dialog ? dialog->form() : nullptr;
    const auto work = [&]() -> QCoro::Task<> {
        auto copying = client->spectrum.copySpectrum(sourceId, form.name, form.description);
        EditSpectrumPtr copy = required(co_await std::move(copying), "spectrum.copySpectrum");
        if (dialogShown(dialog.data())) {
            auto uploading = header->uploadImage(
                view, required(copy->spectrum, "spectrum.copySpectrum (its spectrum)"));
            const std::optional<QString> url = co_await std::move(uploading);
            const std::optional<std::int64_t> id = spectrumIdOf(*copy);
            // Both are needed to store the image. If either is missing, the copy goes into the
            // list as the server returned it.
            if (url && id) {
                auto storing = client->cos.updateSpectrumThemeUrl(*id, *url);
                SpectrumPtr stored =
                    required(co_await std::move(storing), "cos.updateSpectrumThemeUrl");
                copy = copy->copyWith({.spectrum = stored});
            }
        }
        container->notifier(spectrumListProvider).addSpectrum(copy);
    };
    auto loading =
        app::runWithLoading<void>(dialog ? static_cast<QWidget *>(dialog) : pager.data(), work);
    co_await std::move(loading);
    // With the dialog dismissed early, the copy is already in the list and the flow ends without a
    // toast.
    if (!dialogShown(dialog.data()))
        co_return;
    dialog->done();
    detail::toast(pager, QStringLiteral("拷贝成功"),
                  QStringLiteral("题谱已拷贝为「") + form.name + QStringLiteral("」"));
}

// Uploads first and then sends name, introduction and image URL in one update. This order is the
// reverse of creating and copying, and works because the spectrum already has its id.
QCoro::Task<> editSpectrum(QPointer<SpectrumFormDialog> dialog, EditSpectrumPtr item,
                           QPointer<QWidget> pager, std::shared_ptr<state::Container> container) {
    const FormSnapshot form = readForm(*container);
    const std::int64_t spectrumId =
        requiredId(item && item->spectrum ? item->spectrum->id : std::nullopt);
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    const auto header = headerImage(*container);
    const QPointer<QWidget> view = dialog ? dialog->form() : nullptr;
    const auto work = [&]() -> QCoro::Task<> {
        auto uploading = header->uploadImage(view);
        const std::optional<QString> url = co_await std::move(uploading);
        // A url of none is passed on as it is, so an edit without a new picture, or with a failed
        // upload, still saves the texts.
        auto updating =
            client->spectrum.updateSpectrumInfo(spectrumId, form.name, form.description, url);
        SpectrumPtr updated = required(co_await std::move(updating), "spectrum.updateSpectrumInfo");
        // The notifier and its items are read after the awaits, not at the start, since the list
        // can change while the upload and the update run.
        auto &list = container->notifier(spectrumListProvider);
        // The card's page as the list stands now: pages before it may have gone meanwhile.
        const QList<EditSpectrumPtr> items =
            list.state().hasData() ? list.state().value()->spectrums() : QList<EditSpectrumPtr>();
        // If the item was at 5 when the dialog opened and two before it have gone, this finds 3.
        // It gives -1 when the item is not there, which includes a list that has no data and so
        // counts as empty here.
        const qsizetype index = items.indexOf(item);
        // The server has already answered the update at this point; the throw keeps a missing item
        // from being written over some other page.
        if (index < 0)
            throw state::StateError("the edited spectrum is no longer in the list");
        list.updateSpectrum(int(index), updated);
    };
    auto loading =
        app::runWithLoading<void>(dialog ? static_cast<QWidget *>(dialog) : pager.data(), work);
    co_await std::move(loading);
    if (!dialogShown(dialog.data()))
        co_return;
    dialog->done();
    detail::toast(pager, QStringLiteral("修改成功"), QStringLiteral("题谱信息已更新"));
}

// Leaves the removal to the list notifier, whose answer picks the toast. The dialog closes on true
// and on false alike; an exception skips both the closing and the toast.
QCoro::Task<> deleteSpectrum(QPointer<ui::Dialog> dialog, EditSpectrumPtr item,
                             QPointer<QWidget> pager, std::shared_ptr<state::Container> container) {
    const std::int64_t spectrumId =
        requiredId(item && item->spectrum ? item->spectrum->id : std::nullopt);
    // Reading through item is sound here because requiredId has thrown if the item or its spectrum
    // was null. The name is copied now for the toast, which comes after the deletion.
    const QString name = item->spectrum->spectrumName;
    bool deleted = false;
    const auto work = [&]() -> QCoro::Task<> {
        auto deleting = container->notifier(spectrumListProvider).deleteSpectrum(spectrumId);
        deleted = co_await std::move(deleting);
    };
    auto loading =
        app::runWithLoading<void>(dialog ? static_cast<QWidget *>(dialog) : pager.data(), work);
    co_await std::move(loading);
    if (!dialogShown(dialog.data()))
        co_return;
    dialog->done();
    if (deleted)
        detail::toast(pager, QStringLiteral("题谱 ") + name + QStringLiteral(" 已被删除"));
    else
        detail::toast(pager, QStringLiteral("删除失败"),
                      QStringLiteral("请联系Tesmor官方寻求帮助"));
}

// Opens a form dialog whose action runs `flow` (given the dialog) under the tag.
using FlowStarter = std::function<QCoro::Task<>(QPointer<SpectrumFormDialog> dialog)>;

// Shared by the create, copy and edit openers. The coroutine stays suspended until the dialog task
// ends, which keeps its parameters alive for the builder's references.
QCoro::Task<> showFormDialog(QWidget *context, QString title, QString actionText, QString tag,
                             FlowStarter start,
                             std::function<void(SpectrumFormDialog *)> prepare = {}) {
    const std::shared_ptr<state::Container> container = containerOf(context);
    const app::DialogBuilder builder = [&](QWidget *window) -> ui::Overlay * {
        auto *dialog = new SpectrumFormDialog(window, container, title, actionText);
        const QPointer<SpectrumFormDialog> guarded(dialog);
        // The handler copies the starter and the tag, as it runs at a later click. With the dialog
        // as its context object, the connection goes when the dialog does; a flow already started
        // holds what it needs by value.
        QObject::connect(
            dialog->actionButton(), &QAbstractButton::clicked, dialog, [guarded, start, tag] {
                detail::runFlow(start(guarded), tag, guarded ? guarded->form() : nullptr);
            });
        // An empty function means no preparation, as in the edit dialog. It runs on the finished
        // dialog, before the builder hands it over to be shown.
        if (prepare)
            prepare(dialog);
        return dialog;
    };
    auto shown = app::showAppDialog(context, builder);
    co_await std::move(shown);
}

}  // namespace

// ---- SpectrumFormDialog --------------------------------------------------------------------

SpectrumFormDialog::SpectrumFormDialog(QWidget *window, std::shared_ptr<state::Container> container,
                                       const QString &title, const QString &actionText)
    : ui::Dialog(window, QString(), new QWidget())
    , form_(new EditSpectrumView())
    , title_(title) {
    setObjectName(QStringLiteral("SpectrumFormDialog"));
    // The dialog lives in the window, outside the page: it takes the opener's scope.
    state::Container::attach(this, std::move(container));
    back_ = new app::FBackButton(app::FBackButton::Options{.onPress = [this] { done(); }});
    QLabel *heading = ui::plainLabel(title);
    heading->setFont(ui::withPixelSize(heading->font(), 18, true));
    auto *titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(ui::space::sm);
    titleRow->addWidget(back_);
    titleRow->addWidget(heading, 1);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::lg);
    column->addLayout(titleRow);
    // The stretch of 1 gives the form the height that the title row leaves.
    column->addWidget(form_, 1);
    // The disconnect that follows removes every click connection from this button to the dialog,
    // so a handler must be connected after construction, as showFormDialog does.
    action_ = addAction(actionText, ui::ButtonVariant::primary);
    // The flow decides when the dialog closes: a failure keeps it open with what was typed.
    disconnect(action_, &QAbstractButton::clicked, this, nullptr);
}

// Takes over the subscription and stores it in the dialog, so the listener need not be held by the
// opener, whose locals may go first.
void SpectrumFormDialog::keep(state::Subscription subscription) {
    subscriptions_.push_back(std::move(subscription));
}

// Centres the card in the window with at least 16 pixels on each side. The width is settled first
// because the wanted height can depend on it.
void SpectrumFormDialog::layoutContent() {
    QWidget *card = this->card();
    // A window 300 wide allows 268 at most; one narrower than 32 gives 0 instead of a negative
    // width.
    const int width = std::max(0, std::min(preferredWidth, this->width() - 32));
    const int wanted =
        card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    // For a wanted height of 700 in a window 600 high this gives 568, and the card starts at (600
    // - 568) / 2 = 16.
    const int height = std::min(std::max(wanted, 0), this->height() - 32);
    card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

// ---- Openers ---------------------------------------------------------------------------------

QCoro::Task<> showCreateSpectrumDialog(QWidget *context) {
    // Here the context is the create card itself. It is kept apart from the pager because the flow
    // later asks whether this very card is still shown.
    const QPointer<QWidget> createCard = context;
    const QPointer<QWidget> pager = pagerOf(context);
    const std::shared_ptr<state::Container> container = containerOf(context);
    auto shown = showFormDialog(
        context, QStringLiteral("配置题谱"), QStringLiteral("保存"),
        QStringLiteral("SpectrumsEditPageview.create"),
        [createCard, pager, container](QPointer<SpectrumFormDialog> dialog) {
            return createSpectrum(dialog, createCard, pager, container);
        },
        // The page behind the create dialog, tinted and blurred as it comes in.
        [](SpectrumFormDialog *dialog) { app::blurPageUnderDialog(dialog); });
    co_await std::move(shown);
}

QCoro::Task<> showCopySpectrumDialog(QWidget *context, EditSpectrumPtr source) {
    const QPointer<QWidget> pager = pagerOf(context);
    const std::shared_ptr<state::Container> container = containerOf(context);
    // A source without a spectrum gives an empty name, so the field is filled with the suffix
    // alone.
    const QString sourceName =
        source && source->spectrum ? source->spectrum->spectrumName : QString();
    const auto prefill = [container, sourceName](SpectrumFormDialog *dialog) {
        // Once per opening: the first value the form has gets the suffixed name, after that
        // frame; a name typed afterwards stays, whatever the form does.
        auto done = std::make_shared<bool>(false);
        // A guarded pointer, since the listener may hold it longer than the dialog exists.
        const QPointer<SpectrumFormDialog> guarded(dialog);
        dialog->keep(container->listen(
            editSpectrumDialogProvider,
            [done, guarded, sourceName](const state::AsyncValue<EditSpectrumState> *,
                                        const state::AsyncValue<EditSpectrumState> &next) {
                // Loading and error states pass by without using up the single turn. The flag is
                // shared through a pointer, so copies of the listener see the same value.
                if (*done || !next.hasData())
                    return;
                *done = true;
                // Held weakly so that the pending call does not keep a replaced form's controller
                // alive; if it is gone by then, nothing is set.
                const std::weak_ptr<app::TextValue> name = next.value()->nameController;
                // The zero delay puts the change off until the event loop runs again, after this
                // listener has returned. The dialog is the timer's context, so the call is dropped
                // if the dialog is destroyed first.
                QTimer::singleShot(0, guarded, [name, sourceName] {
                    if (const auto controller = name.lock())
                        controller->setText(sourceName + copyNameSuffix);
                });
            },
            true));
    };
    auto shown = showFormDialog(
        context, QStringLiteral("拷贝题谱"), QStringLiteral("拷贝"),
        QStringLiteral("SpectrumsEditPageview.copy"),
        [source, pager, container](QPointer<SpectrumFormDialog> dialog) {
            return copySpectrum(dialog, source, pager, container);
        },
        prefill);
    co_await std::move(shown);
}

// Needs no preparation step: the flow gets the item itself and later looks it up in the list by
// that same handle.
QCoro::Task<> showEditSpectrumDialog(QWidget *context, EditSpectrumPtr item) {
    const QPointer<QWidget> pager = pagerOf(context);
    const std::shared_ptr<state::Container> container = containerOf(context);
    auto shown = showFormDialog(context, QStringLiteral("配置题谱"), QStringLiteral("保存"),
                                QStringLiteral("SpectrumsEditPageview.edit"),
                                [item, pager, container](QPointer<SpectrumFormDialog> dialog) {
                                    return editSpectrum(dialog, item, pager, container);
                                });
    co_await std::move(shown);
}

QCoro::Task<> showDeleteSpectrumDialog(QWidget *context, EditSpectrumPtr item) {
    const QPointer<QWidget> pager = pagerOf(context);
    const std::shared_ptr<state::Container> container = containerOf(context);
    const app::DialogBuilder builder = [&](QWidget *window) -> ui::Overlay * {
        QLabel *body = ui::plainLabel(QStringLiteral("您确定要删除此题谱吗？"));
        body->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, QString(), body);
        dialog->setObjectName(deleteBankDialogName);
        state::Container::attach(dialog, container);
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
        ui::Button *confirm =
            dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::destructive);
        confirm->setObjectName(QStringLiteral("deleteConfirm"));
        // Cuts the click handling that addAction set up, so a plain press leaves the dialog open.
        // It must stay ahead of the two connects below, or it would remove the plain-press hint as
        // well.
        QObject::disconnect(confirm, &QAbstractButton::clicked, dialog, nullptr);
        confirm->setLongPress(true);
        // The button takes its time from the container's clock provider, the same source the rest
        // of the scope can read.
        confirm->setClock(*container->read(app::clockProvider));
        // A plain press only says how to delete: the spectrum and its nodes cannot come back.
        const QPointer<QLabel> text(body);
        QObject::connect(confirm, &QAbstractButton::clicked, dialog,
                         [text] { detail::toast(text, longPressTitle, longPressDescription); });
        const QPointer<ui::Dialog> guarded(dialog);
        // The long press is the one way from this dialog into the deletion. Item, pager and
        // container are captured by value, so the flow can finish after the dialog has gone.
        QObject::connect(confirm, &ui::Button::longPressed, dialog,
                         [guarded, text, item, pager, container] {
                             detail::runFlow(deleteSpectrum(guarded, item, pager, container),
                                             QStringLiteral("SpectrumsEditPageview.delete"),
                                             QPointer<QWidget>(text.data()));
                         });
        return dialog;
    };
    auto shown = app::showAppDialog(context, builder);
    co_await std::move(shown);
}

}  // namespace spectrum_management
