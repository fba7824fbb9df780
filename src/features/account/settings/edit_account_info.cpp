/*
 * Shows and edits the signed-in account, from the user state down to renaming, password change and
 * deletion. The page watches the user state and redraws its tiles from it, while the notifier
 * carries out a rename and then invalidates that state, so the new name returns to the page by the
 * same path. Each dialog runs its request as a coroutine that can outlive the dialog or the page,
 * so widgets are held through guarded pointers and the container, client and notifier through
 * shared ownership taken before the first wait. Password change and deletion both end by signing
 * the device out.
 */
#include "features/account/settings/edit_account_info.h"

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/field_text.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/tile_group.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/user/user.h"
#include "protocol/shared/shared.h"
#include "services/core/core_providers.h"
#include "services/session/auth_session_manager.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/shown_body.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace account {

namespace {

// The answer "false" to a rename: nothing was changed.
class RenameRefused : public std::runtime_error {
public:
    // The type sets a refused rename apart from a ServerException: it carries no text for the
    // user, so the rename dialog falls to its general failure message.
    RenameRefused()
        : std::runtime_error("changeMyName answered false") {}
};

// Gives null while the value is loading or failed without data, and also when the data itself is a
// null user, so callers need one check for all these cases.
std::shared_ptr<protocol::User> userOf(const app::UserValue &value) {
    return value.hasData() && value.value() ? *value.value() : nullptr;
}

// A toast over the page while it is shown: themed in its toast area, else the window's plain
// one.
void toastOn(QWidget *page, const QString &text) {
    // Callers pass a guarded page pointer, which turns null when the page is destroyed during a
    // request; the message is then dropped.
    if (!page)
        return;
    if (!app::showThemedToast(page, text))
        app::showPlainToast(page, text);
}

// Both tests are needed after a wait: the page may have been destroyed, or may still exist but be
// hidden, for instance behind another page.
bool isShown(const QPointer<QWidget> &widget) {
    return widget && widget->isVisible();
}

// The small round avatar with an add-photo icon, shown while there is no picture.
class AddPhotoAvatar : public QWidget {
public:
    AddPhotoAvatar() {
        setObjectName(QStringLiteral("addPhotoAvatar"));
        setFixedSize(56, 56);
    }

protected:
    // The theme is looked up at each paint, so a repaint after a theme change picks up the new
    // colours. The 24 px icon is centred in the 56 px circle: (56 - 24) / 2 = 16 on each side.
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.muted);
        painter.drawEllipse(QRectF(rect()));
        ui::paintIcon(painter, ui::IconKind::addPhoto, QRectF(16, 16, 24, 24),
                      theme.mutedForeground);
    }
};

// Leaves the device signed out with the e-mail controller's fields emptied and back on its
// sign-in screen, as a sign-out from the panel does.
QCoro::Task<> signOutDevice(std::shared_ptr<state::Container> container) {
    // Only an AuthSessionManager can sign the device out; with another kind of session manager the
    // cast gives null and the coroutine ends without doing anything. The container is taken by
    // value, so it stays alive through the wait.
    const std::shared_ptr<app::SessionManager> session =
        container->read(app::sessionManagerProvider);
    if (const auto auth = std::dynamic_pointer_cast<app::AuthSessionManager>(session))
        co_await auth->signOutDevice();
}

}  // namespace

// ---- EditAccountInfoNotifier
// ----------------------------------------------------------------------

const state::NotifierProvider<EditAccountInfoNotifier>
    editAccountInfoProvider("editAccountInfoProvider", state::Lifetime::autoDispose);

// Runs again whenever the user state changes, because that state is watched. The session manager
// is only read, so a change of the sign-in record alone does not rebuild the value. Loading and
// error are passed on first; data needs a user, a profile and a sign-in record together, and a
// lack of one of them becomes an error value rather than an exception.
EditAccountInfoValue EditAccountInfoNotifier::build(state::Ref &ref) {
    const app::UserValue &user = ref.watch(app::userStateProvider);
    if (user.isLoading())
        return EditAccountInfoValue::loading();
    if (user.hasError())
        return EditAccountInfoValue::error(user.error(), user.stack());
    const std::shared_ptr<protocol::User> signedIn = userOf(user);
    const auto record = ref.read(app::sessionManagerProvider)->signInRecord();
    if (!signedIn || !signedIn->userProfile || !record)
        return EditAccountInfoValue::error(
            std::make_exception_ptr(std::logic_error("no signed-in user with a profile")));
    // The identifier comes from the sign-in record and not from the profile, and is written
    // without the braces QUuid adds by default.
    return EditAccountInfoValue::data(
        {signedIn->userProfile->userName, record->authUserId.toString(QUuid::WithoutBraces)});
}

// Asking for the ref can itself throw a StateError; that is taken as "not mounted", so callers
// after a wait get a plain answer instead of an exception.
bool EditAccountInfoNotifier::alive() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

// The name is taken by value because the coroutine needs it after its first suspension, when a
// caller's string may be gone. Failures reach the caller as exceptions; a normal return means the
// server accepted the name.
QCoro::Task<> EditAccountInfoNotifier::changeUsername(QString newName) {
    const QString trimmed = newName.trimmed();
    // A name of spaces only, such as "   ", trims to nothing and is refused here without a
    // request. The refusal has the same type as a server's, so the dialog shows its message in the
    // same way.
    if (trimmed.isEmpty()) {
        protocol::ServerException refusal;
        refusal.message = QStringLiteral("用户名不能为空");
        refusal.errorType = protocol::ErrorType::InvalidOperationError;
        throw refusal;
    }
    // The provider disposes itself when unused, so the notifier could go during a request; this
    // pointer keeps the object valid until the coroutine ends. The container and services are
    // fetched now because the ref may no longer be usable later.
    const std::shared_ptr<EditAccountInfoNotifier> self = shared_from_this();
    const std::shared_ptr<state::Container> container = ref().container();
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    const std::shared_ptr<app::SessionManager> session =
        container->read(app::sessionManagerProvider);
    const bool changed = co_await client->profile.changeMyName(trimmed);
    if (!changed)
        throw RenameRefused();
    // The session is restored once the server has the new name and before the user state is
    // invalidated. This happens even if the notifier has been disposed meanwhile.
    co_await session->restore();
    // The object still exists through the shared pointer, but a disposed notifier must not set
    // state, so the rest is left out.
    if (!self->alive())
        co_return;
    container->invalidate(app::userStateProvider);
    // The reference points into the notifier's own state, so the value is copied, changed and then
    // set as a whole. Only the username is replaced; the identifier stays. A state without a value
    // is left for build to fill.
    const EditAccountInfoValue &current = self->state();
    if (current.hasValue()) {
        EditAccountInfoState next = *current.value();
        next.username = trimmed;
        self->setState(EditAccountInfoValue::data(next));
    }
}

// ---- Dialogs ------------------------------------------------------------------------------------

RenameDialog::RenameDialog(QWidget *window, const QString &currentName, QPointer<QWidget> page)
    : ui::Dialog(window, QStringLiteral("修改用户名"), new QWidget())
    , field_(new ui::TextField())
    , page_(std::move(page)) {
    setObjectName(QStringLiteral("RenameDialog"));
    QLabel *note = ui::plainLabel(QStringLiteral("用户名会经过内容审核，请避免违规内容。"));
    note->setWordWrap(true);
    field_->setPlaceholder(QStringLiteral("请输入新的用户名"));
    // The name from the account: the field holds its start, the name stays whole until edited.
    ui::showKeptText(field_->lineEdit(), currentName);
    ui::column({note, field_}).spacing(ui::space::md).layout(body());
    body()->layout()->setContentsMargins(0, 0, 0, 0);
    addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
    confirm_ = addAction(QStringLiteral("确认"), ui::ButtonVariant::primary);
    // Removes whatever connections addAction made from this button's click to the dialog, so that
    // a click runs confirm() and the dialog closes only when the rename succeeds. It must come
    // before the connect below, which would otherwise be removed with them.
    disconnect(confirm_, &QAbstractButton::clicked, this, nullptr);
    connect(confirm_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(confirm(), this, [] {}); });
    // Enter goes through the button rather than straight to confirm(): click() does nothing on a
    // disabled button, so Enter cannot start a second rename while one is running.
    connect(field_, &ui::TextField::submitted, confirm_, &QAbstractButton::click);
}

// Checks the name, runs the rename through the notifier and turns the outcome into a toast.
// Exceptions are caught here, so nothing is thrown out of the coroutine.
QCoro::Task<> RenameDialog::confirm() {
    // The value is read through fieldValue and not from the line edit's own text, since the field
    // may show only the start of a long name.
    const QString name = ui::fieldValue(field_->lineEdit()).trimmed();
    if (name.isEmpty()) {
        toastOn(page_, QStringLiteral("用户名不能为空"));
        co_return;
    }
    // The user can close the dialog during the request. The page pointer is copied to a local
    // because page_ is a member of the dialog and goes with it.
    const QPointer<RenameDialog> self = this;
    const QPointer<QWidget> page = page_;
    // Shared ownership keeps the notifier alive until the rename has finished, even when nothing
    // watches its provider any more.
    const std::shared_ptr<EditAccountInfoNotifier> notifier =
        state::Container::of(this)->notifier(editAccountInfoProvider).shared_from_this();
    // Blocks a second rename while this one runs, by click as well as by Enter.
    confirm_->setEnabled(false);
    QString failure;
    try {
        co_await notifier->changeUsername(name);
    } catch (const protocol::ServerException &refusal) {
        // A server's refusal explains itself, for example a name its moderation rejects, so its
        // own text is shown; other exceptions get the general network message below.
        failure = refusal.message;
    } catch (...) {
        failure = QStringLiteral("修改失败，请检查网络后重试");
    }
    // After the wait no member may be touched before this check, since this may be a destroyed
    // dialog.
    if (!self)
        co_return;
    self->confirm_->setEnabled(true);
    // On failure the dialog stays open with the typed text and an enabled button, so the user can
    // correct the name and try again.
    if (!failure.isEmpty()) {
        toastOn(page, failure);
        co_return;
    }
    self->done(true);
    if (isShown(page))
        toastOn(page, QStringLiteral("用户名修改成功"));
}

DeleteAccountDialog::DeleteAccountDialog(QWidget *window, QPointer<QWidget> page)
    : ui::Dialog(window, QStringLiteral("您确定要销毁账户吗？"),
                 ui::plainLabel(QStringLiteral("销毁账户代表删除账号，以后您将再也不可以登录这个"
                                               "账号，且会失去所有数据。")))
    , page_(std::move(page)) {
    setObjectName(QStringLiteral("DeleteAccountDialog"));
    // The body is the label handed to the base class above; the warning is longer than one line
    // and has to wrap.
    if (auto *text = qobject_cast<QLabel *>(body()))
        text->setWordWrap(true);
    addAction(QStringLiteral("返回"), ui::ButtonVariant::outline, false);
    confirm_ = addAction(QStringLiteral("长按此处确定"), ui::ButtonVariant::destructive);
    // As in the rename dialog, addAction's own handling of the click is dropped before new
    // connections are made. Without this an ordinary click could close the dialog, while here it
    // must only explain the long press.
    disconnect(confirm_, &QAbstractButton::clicked, this, nullptr);
    confirm_->setLongPress(true);
    // An ordinary click deletes nothing: it shows a hint at the bottom of the page. If the page
    // has no toast area, the click has no visible effect.
    connect(confirm_, &QAbstractButton::clicked, this, [this] {
        if (ui::ToastArea *area = ui::ToastArea::of(page_))
            area->showToast(
                {.title = QStringLiteral("请长按此按钮以确认销毁"),
                 .description = QStringLiteral("为防止误操作，需长按\"确定\"按钮才能执行销毁。"
                                               "此操作不可撤销。"),
                 .icon = ui::IconKind::warning,
                 .placement = ui::ToastPlacement::bottomCentre});
    });
    // The long press is the one way into the deletion.
    connect(confirm_, &ui::Button::longPressed, this,
            [this] { QCoro::connect(deleteAccount(), this, [] {}); });
}

// Asks the server to delete the account and, on success, closes the dialog, signs the device out
// and returns the sign-in controller to its login screen. A false answer and an exception both end
// in a failure text.
QCoro::Task<> DeleteAccountDialog::deleteAccount() {
    const QPointer<DeleteAccountDialog> self = this;
    const QPointer<QWidget> page = page_;
    // Looked up through the dialog now, because after the wait the dialog may no longer exist; the
    // rest of the coroutine works with this container alone.
    const std::shared_ptr<state::Container> container = state::Container::of(this);
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    confirm_->setEnabled(false);
    QString failure;
    try {
        if (!co_await client->user.deleteAccount())
            failure = QStringLiteral("操作失败，请稍后重试");
    } catch (const protocol::ServerException &refusal) {
        failure = refusal.message;
    } catch (...) {
        failure = QStringLiteral("操作失败，请稍后重试");
    }
    if (self)
        self->confirm_->setEnabled(true);
    // On failure the session is untouched and the dialog, if still there, stays open for another
    // try. The toast is left out when the page is no longer in view.
    if (!failure.isEmpty()) {
        if (isShown(page))
            toastOn(page, failure);
        co_return;
    }
    if (!isShown(page))
        co_return;
    if (self)
        self->done(true);
    toastOn(page, QStringLiteral("账户已销毁"));
    // A deleted account keeps no session on this device.
    co_await signOutDevice(container);
    const std::shared_ptr<app::EmailSignInController> controller =
        container->read(app::authControllerProvider);
    // The controller comes from the container and so outlasts this page; its fields are cleared so
    // that the deleted account's address, password and code do not stay in the sign-in form.
    controller->email().clear();
    controller->password().clear();
    controller->verificationCode().clear();
    controller->navigateTo(app::EmailSignInScreen::login);
    container->notifier(app::appKeyProvider).reset();
}

namespace {

// A free function rather than a method, because it closes the dialog and pops the page it was
// started from. Its parameters are taken by value and so live in the coroutine's frame.
QCoro::Task<> changePassword(QPointer<ui::Overlay> dialog, QPointer<QWidget> page,
                             std::shared_ptr<state::Container> container, QString email) {
    const std::shared_ptr<app::EmailSignInController> controller =
        container->read(app::authControllerProvider);
    controller->email().setText(email);
    if (dialog) {
        dialog->done(true);
        // Pops until the router has nothing left to pop: with two pages above the first one, that
        // is two pops. The router is found through the page, so with the page gone nothing is
        // popped.
        if (router::Router *router = page ? router::PageStack::routerOf(page) : nullptr)
            while (router->canPop())
                router->pop();
    }
    co_await signOutDevice(container);
    container->notifier(app::appKeyProvider).reset();
    controller->password().clear();
    co_await controller->startPasswordReset();
}

}  // namespace

// ---- EditAccountInfoPage ------------------------------------------------------------------------

EditAccountInfoPage::EditAccountInfoPage(QWidget *parent)
    : QWidget(parent)
    // A refresh may build providers (the balance, the account state), which must not happen
    // inside a watcher's update: it runs on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); }) {
    setObjectName(QStringLiteral("EditAccountInfoPage"));
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header();
    // The way back is the application's: a pushed page gets its control in this header.
    scaffold->setHeader(header);
    auto *body = new QWidget();
    stack_ = new QStackedLayout(body);
    loading_ =
        ui::column(
            {ui::Stretch{}, {new ui::CircularProgress(), 0, Qt::AlignHCenter}, ui::Stretch{}})
            .widget();
    // QStackedLayout shows the first widget it receives, so the spinner is in view until the first
    // refresh chooses otherwise.
    stack_->addWidget(loading_);
    content_ = buildContent();
    stack_->addWidget(content_);
    scaffold->setBody(body);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // The routes build pages before placing them: the state is read once the page has its place.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Builds the widgets once with fixed captions only; refresh() later writes the account's values
// into them. The result is a scroll area, so the column stays reachable in a low window.
QWidget *EditAccountInfoPage::buildContent() {
    auto *column = new QWidget();
    column->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    layout->setSpacing(ui::space::lg);
    // An empty holder: refresh() puts either the picture or the add-photo avatar into its row and
    // can swap them without touching the rest of the column.
    avatarHolder_ = new QWidget();
    auto *avatarRow = new QHBoxLayout(avatarHolder_);
    avatarRow->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(avatarHolder_);
    avatarNote_ = new ui::ToneLabel(QStringLiteral("头像更换功能即将上线"), ui::LabelTone::muted);
    avatarNote_->setAlignment(Qt::AlignCenter);
    layout->addWidget(avatarNote_);

    auto *info = new ui::TileGroup(QStringLiteral("用户信息"));
    nameTile_ = new ui::Tile(QStringLiteral("用户名："));
    nameTile_->setTrailingIcon(ui::IconKind::chevronRight);
    connect(nameTile_, &ui::Tile::clicked, this, [this] { openRename(); });
    emailTile_ = new ui::Tile(QStringLiteral("邮箱："), QStringLiteral("暂不支持修改"));
    // The address cannot be edited and the tile has no click handler, so the keyboard skips it.
    emailTile_->setFocusPolicy(Qt::NoFocus);
    info->addRow(nameTile_);
    info->addRow(emailTile_);
    layout->addWidget(info);

    password_ = new ui::Button(QStringLiteral("修改密码"), ui::ButtonVariant::outline);
    password_->setIconKind(ui::IconKind::key);
    connect(password_, &QAbstractButton::clicked, this, [this] { openPasswordChange(); });
    delete_ = new ui::Button(QStringLiteral("销毁账户"), ui::ButtonVariant::destructive);
    delete_->setIconKind(ui::IconKind::personOff);
    connect(delete_, &QAbstractButton::clicked, this, [this] { openDeletion(); });
    layout->addWidget(password_);
    layout->addWidget(delete_);
    layout->addStretch(1);

    auto *centred = new QWidget();
    auto *row = new QHBoxLayout(centred);
    row->addStretch(1);
    // The stretches 1 : 4 : 1 give the column about two thirds of the width up to its limit of
    // 560: a 600 px row gives about 400, 840 gives 560, and beyond that only the sides grow.
    row->addWidget(column, 4);
    row->addStretch(1);
    auto *scroll = new QScrollArea();
    scroll->setWidget(centred);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// Brings the page in line with the user state. It runs once after construction and again after
// each change of a watched provider, so it has to be repeatable: texts are simply rewritten, while
// the avatar is replaced only when needed.
void EditAccountInfoPage::refresh() {
    const app::UserValue &value = consumer_.watch(app::userStateProvider);
    // Kept alive with the page, so that a rename has its notifier.
    consumer_.watch(editAccountInfoProvider);
    // While the value is loading or failed, the helper handles the display and refresh() stops
    // here, leaving the tiles as they were. The callback invalidates the user state, so that it is
    // fetched anew.
    if (app::showPendingValue(
            value, !value.isLoading(), shown_, Shown::error, Shown::loading,
            [this] { consumer_.container().invalidate(app::userStateProvider); },
            app::displayInStack(stack_, loading_, error_, shown_, Shown::loading)))
        return;
    shown_ = Shown::user;
    const std::shared_ptr<protocol::User> user = userOf(value);
    // A plain pointer into the user held by the local above, valid only within this call. It is
    // null for a missing user or profile, and each use below allows for that.
    const protocol::SignInUserProfile *profile = user ? user->userProfile.get() : nullptr;
    const std::optional<QString> image = profile ? profile->imageUrl : std::nullopt;
    const bool hasImage = image && !image->isEmpty();
    // Replaces the avatar on the first run, when a picture appears or disappears, or when its
    // address changes. A change from "a.png" to "b.png" builds a new one, while a renamed user
    // with the same picture keeps the widget. The null check is needed because a first run without
    // a picture already matches imageShown_ == false.
    if ((!avatar_ && !addPhoto_) || hasImage != imageShown_ || (hasImage && image != shownImage_)) {
        if (avatar_)
            avatar_->deleteLater();
        if (addPhoto_)
            addPhoto_->deleteLater();
        // deleteLater leaves the old widget alive until the event loop runs, so the pointers are
        // cleared at once. Afterwards exactly one of the two is set.
        avatar_ = nullptr;
        addPhoto_ = nullptr;
        auto *row = static_cast<QHBoxLayout *>(avatarHolder_->layout());
        QWidget *shown = nullptr;
        if (hasImage)
            shown = avatar_ = new app::Avator(image, 96);
        else
            shown = addPhoto_ = new AddPhotoAvatar();
        row->addWidget(shown, 0, Qt::AlignHCenter);
        imageShown_ = hasImage;
        shownImage_ = image;
    }
    nameTile_->setText(QStringLiteral("用户名：") +
                       (profile ? profile->userName.value_or(QString()) : QString()));
    // An empty address counts as none, so the tile text, the password button and
    // openPasswordChange() all follow the same rule.
    email_ =
        profile && profile->email && !profile->email->isEmpty() ? profile->email : std::nullopt;
    emailTile_->setText(QStringLiteral("邮箱：") + email_.value_or(QStringLiteral("未绑定邮箱")));
    // The reset goes by e-mail: without an address it cannot reach the user.
    password_->setEnabled(email_.has_value());
    password_->setToolTip(email_ ? QString() : ui::plainToolTip(QStringLiteral("未绑定邮箱")));
    // Comes last, so the content appears only once it is filled in.
    stack_->setCurrentWidget(content_);
}

// The name is read at the moment of the click, without watching, so the dialog starts from the
// latest known name; a missing one becomes an empty field.
void EditAccountInfoPage::openRename() {
    const app::UserValue &value = consumer_.container().read(app::userStateProvider);
    const std::shared_ptr<protocol::User> user = userOf(value);
    const QString current =
        user && user->userProfile ? user->userProfile->userName.value_or(QString()) : QString();
    const QPointer<QWidget> page = this;
    QCoro::connect(app::showAppDialog(this,
                                      [current, page](QWidget *window) {
                                          return new RenameDialog(window, current, page);
                                      }),
                   this, [](const QVariant &) {});
}

void EditAccountInfoPage::openPasswordChange() {
    if (!email_)
        return;
    // A copy, since a refresh can change email_ while the dialog is open; the reset then uses the
    // address that was current at the click.
    const QString email = *email_;
    const QPointer<QWidget> page = this;
    // The coroutine goes on after the page has been popped, so it needs its own share in the
    // container.
    const std::shared_ptr<state::Container> container = consumer_.container().shared_from_this();
    QCoro::connect(
        app::showAppDialog(
            this,
            [email, page, container](QWidget *window) {
                auto *text =
                    ui::plainLabel(QStringLiteral("修改密码前，您将退出登录，确认要继续吗？"));
                text->setWordWrap(true);
                auto *dialog = new ui::Dialog(window, QStringLiteral("提示"), text);
                dialog->setObjectName(QStringLiteral("PasswordChangeDialog"));
                ui::Button *confirm =
                    dialog->addAction(QStringLiteral("确认"), ui::ButtonVariant::primary);
                // Leaves closing the dialog to changePassword(), which fills in the address first.
                QObject::disconnect(confirm, &QAbstractButton::clicked, dialog, nullptr);
                QObject::connect(confirm, &QAbstractButton::clicked, dialog,
                                 [dialog, page, container, email] {
                                     // The application is the context here, not the dialog or the
                                     // page, because both may be gone before the coroutine ends.
                                     QCoro::connect(changePassword(dialog, page, container, email),
                                                    QCoreApplication::instance(), [] {});
                                 });
                dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
                return dialog;
            }),
        this, [](const QVariant &) {});
}

void EditAccountInfoPage::openDeletion() {
    const QPointer<QWidget> page = this;
    QCoro::connect(
        app::showAppDialog(
            this, [page](QWidget *window) { return new DeleteAccountDialog(window, page); }),
        this, [](const QVariant &) {});
}

}  // namespace account
