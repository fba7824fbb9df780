#pragma once

// The four flows that start from the author's list: create, copy, edit and delete. Their
// server work runs under the loading dialog; a failure keeps the dialog open, is told as a toast
// and is recorded like any failure nobody handled.

#include "features/spectrum_management/spectrum_list/spectrum_list_state.h"
#include "lib/state/state.h"
#include "lib/ui/overlays.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace app {
class FBackButton;
}
namespace ui {
class Button;
}

namespace spectrum_management {

class EditSpectrumView;

// A dialog with a title row (back button and title), the spectrum form and one action, which
// does not close it by itself. It carries the opener's provider scope.
class SpectrumFormDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int preferredWidth = 600;

    SpectrumFormDialog(QWidget *window, std::shared_ptr<state::Container> container,
                       const QString &title, const QString &actionText);

    EditSpectrumView *form() const { return form_; }
    ui::Button *actionButton() const { return action_; }
    app::FBackButton *backButton() const { return back_; }
    QString title() const { return title_; }
    void keep(state::Subscription subscription);

protected:
    void layoutContent() override;

private:
    EditSpectrumView *form_;
    ui::Button *action_;
    app::FBackButton *back_;
    QString title_;
    std::vector<state::Subscription> subscriptions_;
};

// The texts of the flows.
inline const QString deleteBankDialogName = QStringLiteral("deleteBankDialog");
inline const QString longPressTitle = QStringLiteral("长按确定");
inline const QString longPressDescription =
    QStringLiteral("长按确定按钮以删除题谱。删除后您将再也无法找回题谱及其暂存库中所有节点。");
inline const QString copyNameSuffix = QStringLiteral("（副本）");
inline const QString missingSpectrumIdMessage = QStringLiteral("EditSpectrum.spectrumId is null");

// Each completes when its dialog closes. `context` sits in the list's pager, whose scope the
// dialogs use and where their toasts and the editor's opening go once they close.
QCoro::Task<> showCreateSpectrumDialog(QWidget *context);
QCoro::Task<> showCopySpectrumDialog(QWidget *context, EditSpectrumPtr source);
QCoro::Task<> showEditSpectrumDialog(QWidget *context, EditSpectrumPtr item);
QCoro::Task<> showDeleteSpectrumDialog(QWidget *context, EditSpectrumPtr item);

}  // namespace spectrum_management
