/*
 * Builds a warning with a button that runs the session's sync and closes the dialog when that
 * ends, whether it succeeded or failed.
 */
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/unsync_node_delete_dialog.h"

#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>
#include <QPointer>

namespace mindmap_editor {

namespace {

// The service is held by the coroutine for the whole sync, while the dialog is only observed: it
// can be cancelled meanwhile, hence the check before done().
QCoro::Task<void> syncThenClose(std::shared_ptr<authoring::MindmapSaveService> service,
                                QPointer<ui::Dialog> dialog) {
    // The save service reports the outcome itself.
    try {
        auto sync = service->sync(dialog.data());
        co_await std::move(sync);
    } catch (...) {
    }
    if (dialog)
        dialog->done();
}

}  // namespace

ui::Dialog *UnsyncNodeDeleteDialog::build(QWidget *window,
                                          std::shared_ptr<state::Container> container) {
    auto *dialog = new ui::Dialog(window, QStringLiteral("警告"),
                                  ui::plainLabel(QStringLiteral("在此操作之前，您必须先同步题谱")));
    // The sync button's handler finds the save service through the dialog, so the container has to
    // be attached to it.
    state::Container::attach(dialog, std::move(container));
    dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    ui::Button *sync = dialog->addAction(QStringLiteral("同步"), ui::ButtonVariant::primary);
    // Removes the click handling that addAction set up, so that the dialog stays open until the
    // sync is over.
    QObject::disconnect(sync, &QAbstractButton::clicked, dialog, nullptr);
    QObject::connect(sync, &QAbstractButton::clicked, dialog, [dialog, sync] {
        // Prevents a second sync from a repeated press; it needs no enabling again because the
        // dialog closes afterwards.
        sync->setEnabled(false);
        auto run = syncThenClose(
            state::Container::of(dialog)->read(authoring::mindmapSaveServiceProvider), dialog);
        QCoro::connect(std::move(run), dialog, [] {});
    });
    return dialog;
}

QCoro::Task<void> UnsyncNodeDeleteDialog::show(QWidget *context) {
    auto shown =
        app::showAppDialog(context, [container = state::Container::of(context)](QWidget *window) {
            return build(window, container);
        });
    co_await std::move(shown);
}

}  // namespace mindmap_editor
