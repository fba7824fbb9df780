/*
 * Builds the account panel: a brand header, a fixed group of tiles, and a second group that exists
 * only while the signed-in user is an author. refresh() is the one place that watches the user and
 * the balance, and it runs from queued calls, never directly inside a provider's update. The tiles
 * open dialogs over the panel or close the enclosing sheet and push a route. Sign-out and recharge
 * may outlast the widgets that started them, so they keep the provider container alive themselves
 * and do not rely on the panel after waiting.
 */
#include "shared/account_panel/account_view.h"

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/tile_group.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"
#include "services/session/agreement_storage.h"
#include "services/session/auth_session_manager.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"
#include "shared/account_panel/author_balance.h"
#include "shared/payment/recharge_dialog.h"
#include "widgets/shared/app_dialogs.h"

#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace account_panel {

namespace {

constexpr const char *brandIconPath = ":/assets/icons/app.svg";

ui::Tile *menuTile(const QString &title, const QString &subtitle, ui::IconKind icon, bool chevron) {
    auto *tile = new ui::Tile(title, subtitle);
    tile->setLeadingIcon(icon);
    if (chevron)
        tile->setTrailingIcon(ui::IconKind::chevronRight);
    return tile;
}

QWidget *makeBrandHeader() {
    auto *icon = new QLabel();
    icon->setObjectName(QStringLiteral("brandIcon"));
    // When the resource is not built into the program, a drawn icon of the same size takes its
    // place and the header keeps its shape.
    if (QFile::exists(QString::fromLatin1(brandIconPath)))
        icon->setPixmap(QIcon(QString::fromLatin1(brandIconPath)).pixmap(36, 36));
    else
        icon->setPixmap(ui::makeIcon(ui::IconKind::books, QColor(0x18, 0x18, 0x1b)).pixmap(36, 36));
    QLabel *name = ui::plainLabel(QStringLiteral("Vorlin"));
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPixelSize(22);
    name->setFont(bold);
    QLabel *mark = ui::plainLabel(QStringLiteral("®"));
    QFont small = mark->font();
    small.setPixelSize(11);
    mark->setFont(small);
    // The stretches on both sides keep the group centred at any width. The mark is aligned to the
    // top, unlike its neighbours, so that it sits like a superscript beside the name.
    auto *header = ui::row({ui::Stretch{},
                            {icon, 0, Qt::AlignVCenter},
                            {name, 0, Qt::AlignVCenter},
                            {mark, 0, Qt::AlignTop},
                            ui::Stretch{}})
                       .spacing(ui::space::xs)
                       .margins({0, ui::space::xl, 0, ui::space::xl})
                       .widget();
    header->setObjectName(QStringLiteral("AppBrandHeader"));
    return header;
}

// A dialog of one text and "知道了".
ui::Dialog *textDialog(QWidget *window, const QString &title, QWidget *body) {
    auto *dialog = new ui::Dialog(window, title, body);
    dialog->addAction(QStringLiteral("知道了"), ui::ButtonVariant::primary, true);
    return dialog;
}

QScrollArea *scrolling(QWidget *content) {
    auto *scroll = new QScrollArea();
    scroll->setWidget(content);
    // The content follows the viewport's width, so that word-wrapped labels break their lines
    // there; with the horizontal bar switched off, wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// The agreement's body: a scrolling text at most 60 % of the window's height.
class AgreementBody : public QScrollArea {
public:
    explicit AgreementBody(QWidget *window)
        : window_(window)
        , text_(ui::plainLabel(QStringLiteral("正在加载协议内容..."))) {
        setObjectName(QStringLiteral("agreementBody"));
        text_->setWordWrap(true);
        text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        setWidget(text_);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    void setText(const QString &text) {
        // Blank text puts the loading line back, so the dialog does not show an empty body.
        text_->setText(text.trimmed().isEmpty() ? QStringLiteral("正在加载协议内容...") : text);
        // The size hint depends on the text, so the surrounding layout has to ask for it again.
        updateGeometry();
    }
    // In a window 800 high the limit is 480: a text needing 1200 gets 480 and scrolls, one needing
    // 10 gets 24. The limit is applied last and so wins over the minimum of 24 in a very low
    // window. Without a window it is 400.
    QSize sizeHint() const override {
        const int limit = window_ ? int(window_->height() * 0.6) : 400;
        const int width = 432;
        // Measures the wrapped text 16 narrower than the hint, which leaves an allowance at the
        // sides.
        const int wanted = text_->heightForWidth(width - 16);
        return {width, std::min(std::max(wanted, 24), limit)};
    }
    QSize minimumSizeHint() const override { return {120, 24}; }

private:
    QPointer<QWidget> window_;
    QLabel *text_;
};

// The arguments are taken by value because the coroutine's frame must own them across the wait.
// The body is a guarded pointer: the user may close the dialog before the text arrives.
QCoro::Task<> loadAgreement(QPointer<AgreementBody> body, app::AppConfig config,
                            std::shared_ptr<app::AgreementStorage> storage) {
    QString text;
    try {
        text = co_await app::getEffectiveAgreementText(config, storage);
    } catch (...) {
        // The loading line stays in place when the text cannot be fetched.
        co_return;
    }
    if (body)
        body->setText(text);
}

// Closes what is on top of the window: its top dialog or sheet, else the top route.
void popNavigator(QWidget *window) {
    // Goes through the list from its end, where the topmost overlay is, and passes over those
    // already finished. An overlay that has just been closed therefore does not use up the call,
    // and the one below it is reached.
    const QList<ui::Overlay *> open = ui::Overlay::openOverlays(window);
    for (auto it = open.crbegin(); it != open.crend(); ++it)
        if (!(*it)->isFinished()) {
            (*it)->done();
            return;
        }
    if (router::Router *router = router::PageStack::routerOf(window))
        if (router->canPop())
            router->pop();
}

// Signs out first and tidies up afterwards: the form is emptied, the login screen chosen, the
// dialog and its sheet closed and the app key reset. If the sign-out throws, none of the later
// steps run. The shared container keeps the providers usable throughout the wait, whatever happens
// to the panel.
QCoro::Task<> signOut(QPointer<ui::Overlay> confirm, std::shared_ptr<state::Container> container) {
    const std::shared_ptr<app::EmailSignInController> controller =
        container->read(app::authControllerProvider);
    const std::shared_ptr<app::SessionManager> session =
        container->read(app::sessionManagerProvider);
    // Only this kind of session manager can sign the device out. With another one the step is
    // skipped and the rest still runs.
    if (const auto auth = std::dynamic_pointer_cast<app::AuthSessionManager>(session))
        co_await auth->signOutDevice();
    // The form's controller is shared through its provider and may outlive this sign-in, so what
    // was typed is removed before the login screen appears.
    controller->email().clear();
    controller->password().clear();
    controller->verificationCode().clear();
    controller->navigateTo(app::EmailSignInScreen::login);
    if (confirm) {
        // The confirmation, then the sheet below it.
        QWidget *window = confirm->parentWidget() ? confirm->parentWidget()->window() : nullptr;
        // The window is looked up before the dialog closes, because a finished dialog may no
        // longer lead to it.
        confirm->done();
        if (window)
            popNavigator(window);
    }
    // Stands outside the check on the dialog, so the reset also happens when the dialog went away
    // during the wait.
    container->notifier(app::appKeyProvider).reset();
}

}  // namespace

// ---- About and statement -----------------------------------------------------------------------

int aboutBodyMaxWidth(int screenWidth) {
    // The limit steps up just above 600: a width of 600 gives 600, a width of 601 gives 720.
    return screenWidth > 600 ? 720 : 600;
}

QString specialStatementText(int year) {
    return QStringLiteral(
               "本应用中的题谱、题目、解法与讲解等内容由作者创作或整理，仅供学习与教学参考，"
               "不构成任何考试、升学或专业意见。\n\n"
               "作者对其发布的内容负责；如发现内容存在错误、侵权或违规，请通过反馈中心告知我们，"
               "我们将及时核实处理。\n\n"
               "© %1 Tesmor工作室。Vorlin® 及其标识为 Tesmor工作室所有，保留一切权利。"
               "未经书面许可，任何单位或个人不得复制、转载、修改或用于商业用途。")
        .arg(year);
}

// The list is built on the first call and the same one is returned from then on, so callers may
// keep the reference. The paragraphs carry bold tags and need a label that reads rich text.
const QStringList &aboutUsParagraphs() {
    static const QStringList paragraphs{
        QStringLiteral("一道题，从来不只是一道题。它背后站着一串概念、一条思路，和无数次卡住又豁然"
                       "开朗的瞬间。"),
        QStringLiteral(
            "我们做 "
            "<b>Vorlin</b>，是想把这些看不见的联系画出来：把题目和知识点排成一张<b>题谱</"
            "b>，让人一眼看清从哪里来、往哪里去。"),
        QStringLiteral("最初的题谱画在一位老师的笔记本上。她发现，学生记不住的往往不是答案，而是<b>"
                       "为什么这样想</b>。"),
        QStringLiteral("于是我们给每一道题配上<b>解法流程</"
                       "b>：每一步引用了哪个命题、依据是什么，都写得清清楚楚。"),
        QStringLiteral(
            "作者可以在思维导图上搭建自己的题谱，写下讲解、公式和图示，再把它发布给自己的学生。"),
        QStringLiteral("学生学习时，由系统根据掌握情况挑选下一个节点：该复习的复习，该挑战的挑战，"
                       "不再在会做的题上反复打转。"),
        QStringLiteral("我们相信<b>好的内容值得被认真对待</"
                       "b>，所以每一份发布的题谱都会经过审核，也会给作者一份清楚的学习数据。"),
        QStringLiteral(
            "课堂上，老师可以打开<b>演示模式</b>，一步一步揭示解法，在黑板层上随手圈画。"),
        QStringLiteral("积分是作者使用服务的方式：制作、同步、开通席位都会用到它，价格写在明处，不"
                       "藏在角落里。"),
        QStringLiteral("我们是一个很小的团队，每个功能都来自真实的课堂和真实的反馈。"),
        QStringLiteral(
            "如果你有想法、遇到问题，或者只是想聊聊教与学，欢迎在<b>反馈中心</b>告诉我们。"),
        QStringLiteral("愿每一次思考，都能找到它在题谱上的位置。"),
    };
    return paragraphs;
}

// The base class receives an empty widget as the body, and the constructor fills it through body()
// once the base exists. The story scrolls inside that body, while the close button belongs to the
// dialog and stays visible.
AboutUsDialog::AboutUsDialog(QWidget *window)
    : ui::Dialog(window, QStringLiteral("关于我们"), new QWidget()) {
    setObjectName(QStringLiteral("AboutUsDialog"));
    auto *story = new QWidget();
    auto *column = new QVBoxLayout(story);
    column->setContentsMargins(0, 0, ui::space::sm, 0);
    column->setSpacing(ui::space::md);
    QLabel *title = ui::plainLabel(QStringLiteral("Vorlin · 题谱"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title->setFont(bold);
    column->addWidget(title);
    auto *subtitle =
        new ui::ToneLabel(QStringLiteral("把看不见的思路，画成看得见的题谱"), ui::LabelTone::muted);
    column->addWidget(subtitle);
    for (const QString &paragraph : aboutUsParagraphs()) {
        auto *label = new QLabel(paragraph);
        // Set explicitly so that paragraphs without a tag are laid out by the same rules as those
        // with one, rather than by Qt's guess from the text.
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(label);
    }
    column->addWidget(
        new ui::ToneLabel(QStringLiteral("最后更新：2026 年 12 月"), ui::LabelTone::muted));
    // Kept in a member because layoutContent() limits its size again on each layout.
    scroll_ = scrolling(story);
    scroll_->setObjectName(QStringLiteral("aboutUsScroll"));
    auto *bodyLayout = new QVBoxLayout(body());
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(scroll_);
    addAction(QStringLiteral("关闭"), ui::ButtonVariant::outline, true);
}

// Sizes the card from the dialog's own size and centres it. At 1000 by 800 the body may be 720
// wide and 560 high; the card adds its side padding to the width and keeps 16 free at each edge.
void AboutUsDialog::layoutContent() {
    const int maxBody = aboutBodyMaxWidth(width());
    // Both limits must be in place before the card is asked for its height, since the answer
    // depends on them.
    scroll_->setMaximumWidth(maxBody);
    scroll_->setMaximumHeight(int(height() * 0.7));
    QWidget *card = this->card();
    // The lower bound of zero covers a dialog narrower than the 32 kept free, which would
    // otherwise give a negative width.
    const int cardWidth = std::max(0, std::min(maxBody + 2 * ui::space::xxl, width() - 32));
    const int forWidth = card->heightForWidth(cardWidth);
    // Qt answers heightForWidth() with a negative number when the layout has no such dependence;
    // the size hint is used then.
    const int wanted = forWidth > 0 ? forWidth : card->sizeHint().height();
    const int cardHeight = std::max(0, std::min(wanted, height() - 32));
    card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth,
                      cardHeight);
}

void showAboutUsDialog(QWidget *context) {
    // Nothing depends on how the dialog ends, so its result is dropped.
    QCoro::connect(
        app::showAppDialog(context, [](QWidget *window) { return new AboutUsDialog(window); }),
        context, [](const QVariant &) {});
}

// ---- AccountView
// ---------------------------------------------------------------------------------

AccountView::AccountView(QWidget *parent)
    : QWidget(parent)
    // A refresh may build providers (the balance, the account state), which must not happen
    // inside a watcher's update: it runs on the next turn.
    , consumer_(this, [this] { QTimer::singleShot(0, this, [this] { refresh(); }); }) {
    setObjectName(QStringLiteral("AccountView"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(ui::space::xl, 0, ui::space::xl, ui::space::xl);
    column_->setSpacing(ui::space::lg);
    brand_ = makeBrandHeader();
    column_->addWidget(brand_);

    auto *group = new ui::TileGroup();
    group->setObjectName(QStringLiteral("accountTiles"));
    // The order is significant: the clicks below are connected by index, and the last tile is
    // styled as the sign-out. A tile added or moved here needs the indexes changed with it.
    tiles_ = {
        menuTile(QStringLiteral("设置"), QStringLiteral("主题与偏好设置"), ui::IconKind::settings,
                 false),
        menuTile(QStringLiteral("关于我们"), {}, ui::IconKind::people, true),
        menuTile(QStringLiteral("反馈中心"), QStringLiteral("向我们提交您的建议或反馈问题"),
                 ui::IconKind::feedback, true),
        menuTile(QStringLiteral("特别声明"), {}, ui::IconKind::info, true),
        menuTile(QStringLiteral("用户协议与隐私政策"), {}, ui::IconKind::shield, true),
        menuTile(QStringLiteral("退出登录"), {}, ui::IconKind::logout, true),
    };
    tiles_.last()->setObjectName(QStringLiteral("signOutTile"));
    tiles_.last()->setLeadingIconColor(ui::themeOf(this).destructive);
    for (ui::Tile *tile : tiles_)
        group->addRow(tile);
    connect(tiles_[0], &ui::Tile::clicked, this, [this] { openSettings(); });
    connect(tiles_[1], &ui::Tile::clicked, this, [this] { showAboutUsDialog(this); });
    connect(tiles_[2], &ui::Tile::clicked, this, [this] { openFeedbackCenter(); });
    connect(tiles_[3], &ui::Tile::clicked, this, [this] { showSpecialStatementDialog(); });
    connect(tiles_[4], &ui::Tile::clicked, this, [this] { showPrivacyPolicyDialog(); });
    connect(tiles_[5], &ui::Tile::clicked, this, [this] { showSignOutConfirmDialog(); });
    column_->addWidget(group);
    column_->addStretch(1);
    // The panel watches no provider until refresh() has run once, so without this call it would
    // never learn of the user. Queued, it runs after construction, and Qt drops it if the panel is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void AccountView::buildAuthorGroup() {
    authorGroup_ = new ui::TileGroup();
    authorGroup_->setObjectName(QStringLiteral("authorRechargeTiles"));
    recharge_ = menuTile(QStringLiteral("付费充值"), QStringLiteral("1 积分 = ¥0.1"),
                         ui::IconKind::wallet, false);
    spinner_ = new ui::CircularProgress(16);
    // The tile gets a layout that holds only the spinner, pushed to the right end. That is where
    // refresh() takes the chevron away while the balance loads, so the two do not overlap.
    auto *trailing = new QHBoxLayout(recharge_);
    trailing->setContentsMargins(0, 0, ui::space::xl, 0);
    trailing->addStretch(1);
    trailing->addWidget(spinner_, 0, Qt::AlignVCenter);
    history_ = menuTile(QStringLiteral("交易记录"), QStringLiteral("查看积分流水"),
                        ui::IconKind::receipt, true);
    authorGroup_->addRow(recharge_);
    authorGroup_->addRow(history_);
    // The recharge runs as a coroutine; the empty callback only starts it and ignores its end.
    connect(recharge_, &ui::Tile::clicked, this,
            [this] { QCoro::connect(recharge(), this, [] {}); });
    connect(history_, &ui::Tile::clicked, this, [this] {
        // The history opens over the sheet, which stays below it.
        if (router::Router *router = router::PageStack::routerOf(this))
            router->push(QStringLiteral("/balance-transactions"));
    });
    // Position 1 is directly below the brand header and above the fixed tiles, whenever the group
    // is created.
    column_->insertWidget(1, authorGroup_);
    // Each showing loads the balance afresh, even when the last panel's value is still held.
    if (consumer_.container().holds(authorBalanceProvider))
        consumer_.container().invalidate(authorBalanceProvider);
}

// Brings the panel in line with the user and the balance, and subscribes to both by watching them.
// It can be run any number of times: the author group is created or removed only when its presence
// has to change.
void AccountView::refresh() {
    const app::UserValue &userValue = consumer_.watch(app::userStateProvider);
    // A user still loading, failed without data or signed out all end as null here and count as
    // not being an author.
    const std::shared_ptr<protocol::User> user =
        userValue.hasData() && userValue.value() ? *userValue.value() : nullptr;
    const bool author = user && user->authorId;
    if (!author) {
        if (authorGroup_) {
            // Deletion waits for the event loop, so the group survives a handler of its own that
            // is still running. The pointers are cleared at once, because the tiles and the
            // spinner go with the group and a later refresh must build new ones.
            authorGroup_->deleteLater();
            authorGroup_ = nullptr;
            recharge_ = history_ = nullptr;
            spinner_ = nullptr;
        }
        return;
    }
    // Must not happen on each refresh: building invalidates a held balance, whose change leads
    // back here, and the panel would keep reloading.
    if (!authorGroup_)
        buildAuthorGroup();
    // Watched only past the author check, so the panel does not load a balance for other users.
    const auto &balance = consumer_.watch(authorBalanceProvider);
    const bool loading = balance.isLoading();
    spinner_->setVisible(loading);
    // During a reload an older balance may still be held. It is left out, so the tile shows the
    // spinner and no figure that may be out of date.
    const AuthorBalancePtr known =
        !loading && balance.hasData() && balance.value() ? *balance.value() : nullptr;
    recharge_->setTrailingText(known ? QStringLiteral("余额：") + QString::number(known->balance)
                                     : QString());
    // An empty value removes the chevron and makes room for the spinner.
    recharge_->setTrailingIcon(loading ? std::nullopt
                                       : std::optional<ui::IconKind>(ui::IconKind::chevronRight));
}

QCoro::Task<> AccountView::recharge() {
    // Taken before the wait, because the panel and its consumer may be gone when the dialog
    // closes. Nothing after the wait touches a member.
    const std::shared_ptr<state::Container> container = consumer_.container().shared_from_this();
    const std::optional<bool> paid = co_await payment::showRechargeDialog(QPointer<QWidget>(this));
    // A dialog closed without an answer gives an empty value, which like false leaves the balance
    // alone. A container disposed of in the meantime must not be used.
    if (paid == true && !container->disposed())
        container->invalidate(authorBalanceProvider);
}

void AccountView::openSettings() {
    // Looked up while the panel is still in its window; once the sheet is closed, the way from
    // this widget to the router may be gone.
    router::Router *router = router::PageStack::routerOf(this);
    // The sheet closes first; the settings page opens on the page below it.
    if (ui::Overlay *sheet = ui::Overlay::enclosing(this))
        sheet->done();
    if (router)
        router->push(QStringLiteral("/settings"));
}

void AccountView::openFeedbackCenter() {
    // As in openSettings(), the router is fetched before the sheet closes and used after it.
    router::Router *router = router::PageStack::routerOf(this);
    if (ui::Overlay *sheet = ui::Overlay::enclosing(this))
        sheet->done();
    if (router)
        router->push(QStringLiteral("/feedback"));
}

void AccountView::showSpecialStatementDialog() {
    // The time comes from the application's clock provider, so a replaced clock also decides the
    // year. QDateTime converts it to local time, which makes the year change at local midnight.
    async::Clock *clock = consumer_.container().read(app::clockProvider);
    const int year =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch())
                .count())
            .date()
            .year();
    QCoro::connect(
        app::showAppDialog(this,
                           [year](QWidget *window) {
                               QLabel *text = ui::plainLabel(specialStatementText(year));
                               text->setWordWrap(true);
                               auto *dialog = textDialog(window, QStringLiteral("特别声明"), text);
                               dialog->setObjectName(QStringLiteral("SpecialStatementDialog"));
                               return dialog;
                           }),
        this, [](const QVariant &) {});
}

void AccountView::showPrivacyPolicyDialog() {
    const app::AppConfig config = consumer_.container().read(app::appConfigProvider);
    // Configuration and storage are read here and captured by value, so neither the dialog's
    // factory nor the loading coroutine needs the panel.
    const std::shared_ptr<app::AgreementStorage> storage =
        consumer_.container().read(app::agreementStorageProvider);
    QCoro::connect(
        app::showAppDialog(this,
                           [config, storage](QWidget *window) {
                               // The top-level window is passed because the body's height limit is
                               // a share of its height.
                               auto *body = new AgreementBody(window->window());
                               auto *dialog =
                                   textDialog(window, QStringLiteral("用户协议与隐私政策"), body);
                               dialog->setObjectName(QStringLiteral("AgreementDialog"));
                               // The dialog opens at once with the loading line, and the text
                               // replaces it when it arrives. The dialog is the context of the
                               // callback, not the owner of the load.
                               QCoro::connect(loadAgreement(body, config, storage), dialog, [] {});
                               return dialog;
                           }),
        this, [](const QVariant &) {});
}

void AccountView::showSignOutConfirmDialog() {
    // Captured by the button's handler below, so that the sign-out has its providers even if the
    // panel is gone by the time of the click.
    const std::shared_ptr<state::Container> container = consumer_.container().shared_from_this();
    QCoro::connect(
        app::showAppDialog(
            this,
            [container](QWidget *window) {
                QLabel *text = ui::plainLabel(QStringLiteral("确定要退出当前账号吗？"));
                auto *dialog = new ui::Dialog(window, QStringLiteral("退出登录"), text);
                dialog->setObjectName(QStringLiteral("SignOutDialog"));
                dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::secondary, false);
                ui::Button *confirm =
                    dialog->addAction(QStringLiteral("退出登录"), ui::ButtonVariant::destructive);
                // The sign-out closes the dialog itself, once signed out.
                QObject::disconnect(confirm, &QAbstractButton::clicked, dialog, nullptr);
                QObject::connect(confirm, &QAbstractButton::clicked, dialog,
                                 [dialog, confirm, container] {
                                     // Disabled before the coroutine starts, so a second click
                                     // cannot begin another sign-out while the first is waiting.
                                     confirm->setEnabled(false);
                                     // The application is the context here, because the sign-out
                                     // closes this very dialog and still has work to do
                                     // afterwards. The dialog itself is passed as a guarded
                                     // pointer.
                                     QCoro::connect(signOut(dialog, container),
                                                    QCoreApplication::instance(), [] {});
                                 });
                return dialog;
            }),
        this, [](const QVariant &) {});
}

}  // namespace account_panel
