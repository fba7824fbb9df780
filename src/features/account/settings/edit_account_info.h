#pragma once

// The account page "/account/edit": the avatar, the user name and its renaming, the e-mail
// address, the password change by an e-mail reset, and the deletion of the account.

#include "lib/state/async_value.h"
#include "lib/state/state.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/overlays.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace ui {
class Button;
class TextField;
class Tile;
}  // namespace ui

namespace app {
class Avator;
}

namespace account {

struct EditAccountInfoState {
    std::optional<QString> username;
    // The auth user id of the current sign-in record.
    QString userIdentifier;

    bool operator==(const EditAccountInfoState &) const = default;
};

using EditAccountInfoValue = state::AsyncValue<EditAccountInfoState>;

class EditAccountInfoNotifier : public state::Notifier<EditAccountInfoValue>,
                                public std::enable_shared_from_this<EditAccountInfoNotifier> {
public:
    // Renames the user: a blank name is refused as the server would refuse it; a rename the
    // server answers with false fails as well.
    QCoro::Task<> changeUsername(QString newName);

protected:
    EditAccountInfoValue build(state::Ref &ref) override;

private:
    bool alive() const;
};

extern const state::NotifierProvider<EditAccountInfoNotifier> editAccountInfoProvider;

// The rename dialog "修改用户名".
class RenameDialog : public ui::Dialog {
    Q_OBJECT

public:
    RenameDialog(QWidget *window, const QString &currentName, QPointer<QWidget> page);
    ui::TextField *field() const { return field_; }
    ui::Button *confirmButton() const { return confirm_; }

private:
    QCoro::Task<> confirm();

    ui::TextField *field_;
    ui::Button *confirm_;
    QPointer<QWidget> page_;
};

// The deletion dialog, whose confirmation takes a long press.
class DeleteAccountDialog : public ui::Dialog {
    Q_OBJECT

public:
    DeleteAccountDialog(QWidget *window, QPointer<QWidget> page);
    ui::Button *confirmButton() const { return confirm_; }

private:
    QCoro::Task<> deleteAccount();

    ui::Button *confirm_;
    QPointer<QWidget> page_;
};

class EditAccountInfoPage : public QWidget {
    Q_OBJECT

public:
    explicit EditAccountInfoPage(QWidget *parent = nullptr);

    // The network picture's avatar; none when the profile has no image.
    app::Avator *avatar() const { return avatar_; }
    // The small add-photo avatar shown without an image.
    QWidget *addPhoto() const { return addPhoto_; }
    QLabel *avatarNote() const { return avatarNote_; }
    ui::Tile *nameTile() const { return nameTile_; }
    ui::Tile *emailTile() const { return emailTile_; }
    ui::Button *passwordButton() const { return password_; }
    ui::Button *deleteButton() const { return delete_; }

private:
    void refresh();
    QWidget *buildContent();
    void openRename();
    void openPasswordChange();
    void openDeletion();

    state::Consumer consumer_;
    QStackedLayout *stack_ = nullptr;
    QWidget *loading_ = nullptr;
    QWidget *error_ = nullptr;
    QWidget *content_ = nullptr;
    enum class Shown { nothing, loading, error, user };
    Shown shown_ = Shown::nothing;
    QWidget *avatarHolder_ = nullptr;
    app::Avator *avatar_ = nullptr;
    QWidget *addPhoto_ = nullptr;
    QLabel *avatarNote_ = nullptr;
    ui::Tile *nameTile_ = nullptr;
    ui::Tile *emailTile_ = nullptr;
    ui::Button *password_ = nullptr;
    ui::Button *delete_ = nullptr;
    std::optional<QString> email_;
    std::optional<QString> shownImage_;
    bool imageShown_ = false;
};

}  // namespace account
