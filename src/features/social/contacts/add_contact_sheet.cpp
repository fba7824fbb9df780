/*
 * Runs the add-contact flow, from the search to the friend request, through one shared notifier,
 * addContactProvider. Typing copies each field's text into a TextController owned by the notifier,
 * the buttons call the notifier, and its new state comes back through a state::Consumer to
 * refresh(). AddContactSheet picks the view of its result area from that state, and the found
 * user's button opens a dialog around FriendRequestMessageView. That view watches the same
 * provider, so the found user is never handed to it, and it adds its own sent_ flag to stop a
 * repeated send.
 */
#include "features/social/contacts/add_contact_sheet.h"

#include "features/social/contacts/add_contact.h"
#include "features/social/contacts/text_controller.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/user/user.h"
#include "services/core/user_display_name.h"
#include "services/session/crash_reporter.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/centred_progress.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace social {

namespace {

// Failures that the sheet leaves to nobody reach the global hooks.
void runUnawaited(QCoro::Task<> task) {
    // The task goes in as a coroutine parameter, which is kept in the coroutine's frame. A
    // captured task would live in the lambda object, which is gone once runUnawaited returns,
    // while the coroutine may still be suspended.
    auto run = [](QCoro::Task<> work) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            app::CrashReporter::recordError(std::current_exception());
        }
    };
    // The application object is the context, so the wait is not tied to a widget that may close
    // before the task ends.
    QCoro::connect(run(std::move(task)), qApp, [] {});
}

// The sheet and its dialog float over the window, outside the toast area that wraps the pages.
QWidget *toastContext(QWidget *widget) {
    // The widget's own toast area wins; failing that, the whole window is searched. A window
    // without one gives null, which the callers pass on as an empty QPointer.
    if (ui::ToastArea *area = ui::ToastArea::of(widget))
        return area;
    return widget->window()->findChild<ui::ToastArea *>();
}

class SheetDivider : public QWidget {
public:
    SheetDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        // The colour is read at each paint, so a changed theme shows at the next repaint.
        QPainter(this).fillRect(rect(), ui::themeOf(this).border);
    }
};

// A bordered card around the found user's row.
class FoundUserCard : public QFrame {
public:
    FoundUserCard() { setObjectName(QStringLiteral("foundUserCard")); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        ui::paintCard(painter, rect(), ui::themeOf(this), 12);
    }
};

// Returns a holder without a parent, which the caller must put into a layout. The stretch below
// the label keeps the text at the top of the result area.
QWidget *greyText(const QString &text, const QString &name) {
    auto *holder = new QWidget();
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 24, 0, 24);
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    column->addStretch(1);
    return holder;
}

// A button that shows a small spinner in place of its text while busy.
void setBusy(ui::Button *button, const QString &text, bool busy) {
    button->setText(busy ? QString() : text);
    // This runs again for later states of the same button, so an existing spinner is looked up and
    // reused. The spinner and its layout are made at the first busy call; a button that was never
    // busy gets neither.
    auto *spinner = button->findChild<ui::CircularProgress *>();
    if (busy && !spinner) {
        spinner = new ui::CircularProgress(14, button);
        auto *layout = new QHBoxLayout(button);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    }
    if (spinner)
        spinner->setVisible(busy);
}

}  // namespace

AddContactSheet::AddContactSheet(QWidget *parent)
    : QWidget(parent)
    // A refresh may build providers that settle at once, which must not happen inside a
    // watcher's update: it runs on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , search_(new ui::TextField(QStringLiteral("搜索用户")))
    , searchButton_(new ui::IconButton(ui::IconKind::search, ui::ButtonVariant::ghost)) {
    setObjectName(QStringLiteral("AddContactSheet"));
    search_->setPlaceholder(QStringLiteral("昵称、账号、真实姓名、邮箱"));
    search_->lineEdit()->setClearButtonEnabled(true);
    searchButton_->setObjectName(QStringLiteral("searchUser"));
    searchButton_->setAccessibleName(QStringLiteral("搜索"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(12);
    auto *searchRow = new QHBoxLayout();
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(searchButton_, 0, Qt::AlignBottom);
    column->addLayout(searchRow);
    column->addWidget(new SheetDivider());
    auto *resultHolder = new QWidget();
    result_ = new QStackedLayout(resultHolder);
    column->addWidget(resultHolder, 1);
    // Enter in the field searches as the button does.
    const auto search = [this] {
        auto &notifier = consumer_.container().notifier(addContactProvider);
        // The answer is not taken from the task: it arrives as state and is shown by refresh().
        // The sheet is the context, so closing it drops the completion callback.
        QCoro::connect(notifier.searchUser(toastContext(this)), this, [] {});
    };
    connect(searchButton_, &QAbstractButton::clicked, this, search);
    connect(search_, &ui::TextField::submitted, this, search);
    // searchUser() takes no text argument, so this copy is what brings the typed text to the
    // notifier. The controller is null until the notifier's first build, hence the check.
    connect(search_, &ui::TextField::textChanged, this, [this](const QString &text) {
        if (TextController *controller =
                consumer_.container().notifier(addContactProvider).searchController())
            controller->setText(text);
    });
    // Watching starts with this first refresh. Until it runs, the result area is empty and shown_
    // is blank.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

QSize AddContactSheet::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // Sets a floor, not a fixed height: a hint of 190 becomes 280, while one of 340 stays.
    hint.setHeight(std::max(hint.height(), 280));
    return hint;
}

// Turns the state into one kind and then does the least work that fits: nothing, an update of the
// button in place, or a new view.
void AddContactSheet::refresh() {
    const AddContactState &state = consumer_.watch(addContactProvider);
    QString kind;
    // The order of these tests matters. Loading comes first so that a new search hides the last
    // answer. Failure comes before the missing user because a failed search leaves no user either:
    // searched, a failure text and a null user must give "failed", not "notFound".
    if (state.loading())
        kind = QStringLiteral("loading");
    else if (!state.searched())
        kind = QStringLiteral("prompt");
    else if (!state.searchFailure().isEmpty())
        kind = QStringLiteral("failed");
    else if (!state.searchedUser())
        kind = QStringLiteral("notFound");
    else
        kind = QStringLiteral("found");
    // These three values are what a refresh compares. A change of the message text alone, which
    // happens while the user types in the dialog, stops here and leaves the view untouched.
    if (kind == shown_ && state.searchedUser().get() == shownUser_ &&
        state.sendingRequest() == shownSending_)
        return;
    // The same user is still shown and just the sending flag changed, so the card stays and its
    // button switches between text and spinner.
    if (kind == QStringLiteral("found") && shown_ == kind &&
        state.searchedUser().get() == shownUser_) {
        setBusy(addButton_, QStringLiteral("添加好友"), state.sendingRequest());
        addButton_->setEnabled(!state.sendingRequest());
        shownSending_ = state.sendingRequest();
        return;
    }
    shown_ = kind;
    // The address is kept for comparison and is not dereferenced, so it does not keep the user
    // record alive.
    shownUser_ = state.searchedUser().get();
    shownSending_ = state.sendingRequest();
    // The old button goes away with the old view. Clearing the pointer first makes addButton()
    // null for every kind but "found", whose branch sets it again.
    addButton_ = nullptr;
    QWidget *view = nullptr;
    if (kind == QStringLiteral("loading")) {
        view = app::centredProgress();
    } else if (kind == QStringLiteral("prompt")) {
        view = greyText(QStringLiteral("请搜索"), QStringLiteral("searchPrompt"));
    } else if (kind == QStringLiteral("failed")) {
        view = greyText(state.searchFailure(), QStringLiteral("searchFailed"));
    } else if (kind == QStringLiteral("notFound")) {
        view = greyText(QStringLiteral("您搜索的用户不存在或该用户隐藏了自己的该信息。"
                                       "试试换个方式搜索。"),
                        QStringLiteral("notFound"));
    } else {
        // The tests above leave a non-null user for this branch. The profile may still be missing;
        // then the avatar gets no picture and the name loses its "昵称：" prefix.
        const UserPtr &user = state.searchedUser();
        view = new QWidget();
        auto *column = new QVBoxLayout(view);
        column->setContentsMargins(0, 8, 0, 0);
        auto *card = new FoundUserCard();
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(new app::Avator(
            user->userProfile ? user->userProfile->imageUrl : std::optional<QString>(), 40));
        const QString name = app::resolvePublicUserDisplayName(user);
        // Cut to the card's width: a long name must not push "添加好友" out of the sheet.
        auto *title =
            new ui::ElidedLabel(user->userProfile ? QStringLiteral("昵称：") + name : name);
        title->setObjectName(QStringLiteral("foundUserName"));
        row->addWidget(title, 1);
        addButton_ = new ui::Button(QStringLiteral("添加好友"), ui::ButtonVariant::outline);
        addButton_->setObjectName(QStringLiteral("addFriend"));
        // A card can be built while a request is already under way, so the new button takes the
        // sending state at once.
        setBusy(addButton_, QStringLiteral("添加好友"), state.sendingRequest());
        addButton_->setEnabled(!state.sendingRequest());
        connect(addButton_, &QAbstractButton::clicked, this,
                [this] { QCoro::connect(openMessageDialog(), this, [] {}); });
        row->addWidget(addButton_);
        column->addWidget(card);
        column->addStretch(1);
    }
    // The old view is deleted when control is back in the event loop, so both views are in the
    // stack for a moment.
    if (resultView_)
        resultView_->deleteLater();
    resultView_ = view;
    result_->addWidget(view);
    // A QStackedLayout keeps its current page when another is added, so the new view has to be
    // selected.
    result_->setCurrentWidget(view);
}

QCoro::Task<> AddContactSheet::openMessageDialog() {
    auto &notifier = consumer_.container().notifier(addContactProvider);
    // Must come before the dialog is built: the view's first refresh copies the controller's text
    // into its field, and a message left from an earlier dialog would show up there.
    if (TextController *message = notifier.messageController())
        message->clear();
    co_await app::showAppDialog(this, [](QWidget *window) -> ui::Overlay * {
        auto *body = new FriendRequestMessageView();
        auto *dialog = new ui::Dialog(window, QStringLiteral("添加好友"), body);
        dialog->setObjectName(QStringLiteral("friendRequestMessageDialog"));
        return dialog;
    });
}

FriendRequestMessageView::FriendRequestMessageView(QWidget *parent)
    : QWidget(parent)
    // A refresh may build providers that settle at once, which must not happen inside a
    // watcher's update: it runs on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); })
    , message_(new ui::TextField())
    , send_(new ui::Button(QStringLiteral("发送好友请求"), ui::ButtonVariant::primary)) {
    setObjectName(QStringLiteral("FriendRequestMessageView"));
    message_->setPlaceholder(QStringLiteral("验证消息"));
    send_->setObjectName(QStringLiteral("sendFriendRequest"));
    send_->setEnabled(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(message_);
    column->addWidget(send_, 0, Qt::AlignRight);
    // Field text goes to the controller here, and refresh() copies it the other way. The loop ends
    // because TextController::setText ignores a text equal to its own.
    connect(message_, &ui::TextField::textChanged, this, [this](const QString &text) {
        if (TextController *controller =
                consumer_.container().notifier(addContactProvider).messageController())
            controller->setText(text);
    });
    connect(send_, &QAbstractButton::clicked, this, [this] {
        auto &notifier = consumer_.container().notifier(addContactProvider);
        const AddContactState &state = notifier.state();
        // The message comes from the notifier's state, not from the field. Trimming makes a
        // message of spaces count as empty, and the trimmed text is what gets sent.
        const QString message = state.messageText().trimmed();
        if (sent_ || !state.searchedUser() || !state.searchedUser()->id || message.isEmpty() ||
            state.sendingRequest())
            return;
        // The dialog stays open after the send: a second press, even one that comes after the
        // answer, must not send the same request again.
        sent_ = true;
        send_->setEnabled(false);
        // The view travels as a QPointer parameter because the dialog may close while the request
        // runs; the coroutine then finishes without touching it. sendFriendRequest() is called
        // while the arguments are evaluated, so the request is made before this coroutine's body
        // begins.
        runUnawaited([](QPointer<FriendRequestMessageView> view,
                        QCoro::Task<bool> sending) -> QCoro::Task<> {
            bool taken = false;
            try {
                taken = co_await std::move(sending);
            } catch (...) {
                if (view)
                    view->sendEnded(false);
                // Passed on after the button is usable again, so that runUnawaited records the
                // failure.
                throw;
            }
            if (view)
                view->sendEnded(taken);
        }(this, notifier.sendFriendRequest(*state.searchedUser()->id, message,
                                           toastContext(this))));
    });
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void FriendRequestMessageView::refresh() {
    const AddContactState &state = consumer_.watch(addContactProvider);
    // Writes just when the texts differ. Setting an equal text after each keystroke would move the
    // cursor to the end of the field.
    if (TextController *controller =
            consumer_.container().notifier(addContactProvider).messageController())
        if (message_->text() != controller->text())
            message_->setText(controller->text());
    setBusy(send_, QStringLiteral("发送好友请求"), state.sendingRequest());
    // sent_ covers the time after an accepted request: sendingRequest is false again and the
    // message is still there, yet the button must stay off.
    send_->setEnabled(!sent_ && !state.messageText().trimmed().isEmpty() &&
                      !state.sendingRequest());
}

void FriendRequestMessageView::sendEnded(bool taken) {
    // A refused or failed request may be sent again.
    sent_ = taken;
    // sent_ is not part of the watched state, so changing it triggers no refresh by itself.
    refresh();
}

}  // namespace social
