/*
 * Lets an author list, create and delete invite codes and see the statistics of their invitations.
 * The first show starts _loadCodes(); creating or deleting a code ends with the same fetch, so the
 * codes and the statistics on screen come from the server and are not patched locally. The
 * coroutines share loading_, which setLoading() changes together with the create button and the
 * content. refresh() then rebuilds everything below the header from codes_, stats_, loading_ and
 * loadError_, so those fields must be set before it runs.
 */
#include "features/social/invites/invite_code_management_page.h"

#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "services/core/app_log.h"
#include "services/core/bonus_rate.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/error_display.h"
#include "widgets/shared/shown_body.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace social {

namespace {

const QString helpText =
    QStringLiteral("生成专属邀请码分享给新用户，他们注册时填写即可建立关联。\n\n"
                   "\"有效拉新\"指通过您的邀请码完成注册且活跃的用户数。\n\n"
                   "返利以积分形式发放，新用户首充时您将按等级比例获得额外返利。邀请越多、等级越高"
                   "，返利比例越大。");

// A code without an expiry date never expires. The comparison is between moments in time, so time
// zones do not matter, but it relies on the device's clock and is made when the row is built: a
// code that runs out while shown changes at the next refresh.
bool isExpired(const protocol::AuthorInviteCode &code) {
    return code.expiredAt && code.expiredAt->toDateTime() < QDateTime::currentDateTime();
}

// The statistics on a card tinted with the primary colour.
class InviteStatsCard : public QFrame {
public:
    explicit InviteStatsCard(const protocol::InviteStatsResult &stats) {
        setObjectName(QStringLiteral("inviteStatsCard"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        auto *level =
            new ui::ToneLabel(QStringLiteral("当前等级：LV ") + QString::number(stats.currentLevel),
                              ui::LabelTone::primary);
        // The label's own font is copied and just its weight changed, so size and family stay
        // those of the label.
        QFont bold = level->font();
        bold.setBold(true);
        level->setFont(bold);
        column->addWidget(level);
        // Without a percentage to show, the whole line is left out. fetchCodesAndStats() logs the
        // reason when the rate is refused.
        if (const std::optional<QString> percent = app::bonusPercentText(stats.currentBonusRate)) {
            auto *privilege =
                ui::plainLabel(QStringLiteral("🌟 专属特权：您的专属邀请码可为新用户首充提供 ") +
                               *percent + QStringLiteral(" 额外赠送"));
            privilege->setObjectName(QStringLiteral("inviteBonusLine"));
            privilege->setWordWrap(true);
            QFont semi = privilege->font();
            semi.setWeight(QFont::DemiBold);
            privilege->setFont(semi);
            column->addWidget(privilege);
        }
        auto *items = new QHBoxLayout();
        items->addWidget(
            statItem(QStringLiteral("有效拉新"),
                     QString::number(stats.activeInvitedCount) + QStringLiteral(" 人")));
        // The stretch pushes the two figures to opposite edges of the card.
        items->addStretch(1);
        items->addWidget(
            statItem(QStringLiteral("累计赚取返利"),
                     QString::number(stats.totalRebateEarned) + QStringLiteral(" 积分")));
        column->addLayout(items);
        // The requirement is a total, not a remainder, so the people already counted are
        // subtracted: a requirement of 10 with 7 active gives 3. Without a next level there is no
        // such line.
        if (stats.nextLevelRequirement) {
            auto *next = new ui::ToneLabel(
                QStringLiteral("距离下一级还需 ") +
                    QString::number(*stats.nextLevelRequirement - stats.activeInvitedCount) +
                    QStringLiteral(" 人，升级后解锁更高首充赠送特权！"),
                ui::LabelTone::muted);
            next->setWordWrap(true);
            column->addWidget(next);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = ui::themeOf(this).primary;
        // A faint tint lets the page's background show through, so the same code works on light
        // and dark themes.
        tint.setAlphaF(0.08f);
        // Without this the default pen would draw an outline around the card.
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    // Puts the muted label above its value. The widget has no parent until the caller adds it to a
    // layout.
    static QWidget *statItem(const QString &label, const QString &value) {
        auto *item = new QWidget();
        auto *column = new QVBoxLayout(item);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ui::ToneLabel(label, ui::LabelTone::muted));
        auto *shown = ui::plainLabel(value);
        QFont semi = shown->font();
        semi.setWeight(QFont::DemiBold);
        shown->setFont(semi);
        column->addWidget(shown);
        return item;
    }
};

class InviteDivider : public QWidget {
public:
    InviteDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), ui::themeOf(this).border);
    }
};

}  // namespace

// Writes year, month and day with the last two padded to two digits, so the 5th of March 2024
// gives 2024-03-05. The conversion to local time must come before the date is taken: 20:00 UTC on
// that day is already 2024-03-06 at UTC+8.
QString formatInviteDate(const QDateTime &time) {
    const QDate date = time.toLocalTime().date();
    return QString::number(date.year()) + u'-' +
           QStringLiteral("%1").arg(date.month(), 2, 10, QChar(u'0')) + u'-' +
           QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0'));
}

InviteCodeManagementPage::InviteCodeManagementPage(QWidget *parent)
    : QWidget(parent)
    , createButton_(new ui::Button(QStringLiteral("生成邀请码"), ui::ButtonVariant::primary)) {
    setObjectName(QStringLiteral("InviteCodeManagementPage"));
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header(QStringLiteral("邀请码管理"));
    header->addLeading(new app::FBackButton());
    header->addTrailing(
        new app::QuestionHelpButton(QStringLiteral("邀请码与返利规则"), helpText, 16));
    createButton_->setObjectName(QStringLiteral("createInviteCode"));
    header->addTrailing(createButton_);
    connect(createButton_, &ui::Button::clicked, this, [this] { _createInviteCode(); });
    scaffold->setHeader(header);
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget();
    content_ = new QVBoxLayout(holder);
    content_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(holder);
    scaffold->setBody(scroll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // Comes last because it needs createButton_ and content_ in place. No load has started yet, so
    // this first content has neither codes nor statistics.
    refresh();
}

void InviteCodeManagementPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget is shown again whenever the user returns to it. started_ limits the automatic load
    // to the first time, and waiting for that show means the page has its place before the
    // container is looked up through it.
    if (!started_) {
        started_ = true;
        _loadCodes();
    }
}

// The single place where loading_ changes. The flag is set before refresh(), which reads it to
// choose between the spinner and the list.
void InviteCodeManagementPage::setLoading(bool loading) {
    loading_ = loading;
    createButton_->setEnabled(!loading);
    refresh();
}

void InviteCodeManagementPage::refresh() {
    delete shown_;
    shown_ = new QWidget();
    auto *column = new QVBoxLayout(shown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The statistics do not depend on the state of the list, so the card stays in place above a
    // spinner or an error.
    if (stats_) {
        auto *card = new InviteStatsCard(*stats_);
        auto *margin = new QVBoxLayout();
        margin->setContentsMargins(16, 16, 16, 16);
        margin->addWidget(card);
        column->addLayout(margin);
        column->addWidget(new InviteDivider());
    }
    // The spinner is for an empty list. With codes already on screen they stay visible during a
    // reload, so creating or deleting one does not blank the page.
    if (loading_ && codes_.isEmpty()) {
        column->addWidget(app::centredProgress(), 1);
    } else if (loadError_) {
        column->addWidget(app::asyncErrorView(loadError_, {}, [this] { _loadCodes(); }), 1);
    } else {
        for (qsizetype index = 0; index < codes_.size(); ++index) {
            // Lines go between rows, not around them: three codes get two dividers.
            if (index > 0)
                column->addWidget(new InviteDivider());
            column->addWidget(codeRow(*codes_.at(index)));
        }
        // Takes the spare height, so a few rows stay at the top and do not spread over the page.
        column->addStretch(1);
    }
    content_->addWidget(shown_);
}

QWidget *InviteCodeManagementPage::codeRow(const protocol::AuthorInviteCode &code) {
    auto *row = new QWidget();
    row->setObjectName(QStringLiteral("inviteCodeRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    auto *texts = new QVBoxLayout();
    // Cut to the row's width: a long code must not push the delete button out of the page.
    auto *title = new ui::ElidedLabel(code.code);
    title->setObjectName(QStringLiteral("inviteCode"));
    texts->addWidget(title);
    // The expiry line is added just when the code has a date, so the details take two or three
    // lines.
    QStringList lines{QStringLiteral("创建：") + formatInviteDate(code.createdAt.toDateTime()),
                      QStringLiteral("使用次数：") + QString::number(code.usedCount)};
    if (code.expiredAt)
        lines << QStringLiteral("过期：") + formatInviteDate(code.expiredAt->toDateTime());
    auto *subtitle = new ui::ToneLabel(lines.join(u'\n'), ui::LabelTone::muted);
    subtitle->setObjectName(QStringLiteral("inviteCodeDetails"));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    const bool expired = isExpired(code);
    auto *status = new ui::ToneLabel(expired ? QStringLiteral("已过期") : QStringLiteral("有效"),
                                     expired ? ui::LabelTone::muted : ui::LabelTone::foreground);
    status->setObjectName(QStringLiteral("inviteCodeStatus"));
    line->addWidget(status);
    auto *remove = new ui::IconButton(ui::IconKind::trash, ui::ButtonVariant::destructive);
    remove->setObjectName(QStringLiteral("deleteInviteCode"));
    line->addWidget(remove);
    // The id is copied into the handler because the row is built from a reference to the code, and
    // a refresh may replace both before the deletion is done. A code without an id has nothing to
    // delete by, so its button stays unconnected.
    if (code.id)
        connect(remove, &ui::Button::clicked, this,
                [this, id = *code.id] { _deleteInviteCode(id); });
    return row;
}

// Fetches the codes and then the statistics, and stores both together at the end. If the second
// call fails, the exception goes to the caller with codes_ and stats_ still holding their earlier
// values, so the page never shows new codes beside old figures.
QCoro::Task<> InviteCodeManagementPage::fetchCodesAndStats() {
    QPointer<InviteCodeManagementPage> self(this);
    // The local shared pointer keeps the client alive for both calls, even if the page closes in
    // between.
    const std::shared_ptr<protocol::Client> client =
        state::Container::of(this)->read(app::clientProvider);
    QList<CodePtr> codes = co_await client->user.getMyInviteCodes();
    StatsPtr stats = co_await client->user.getInviteStats();
    // The page may have been closed during the calls. The coroutine's locals are still valid then,
    // but the members are not, so nothing may be stored.
    if (!self)
        co_return;
    // A refused rate does not fail the load: the reason is logged and the statistics are still
    // stored, while the card leaves out its bonus line.
    if (stats)
        if (const std::optional<QString> refusal = app::bonusRateRefusal(stats->currentBonusRate))
            app::logLine(QStringLiteral("Invite bonus not shown: ") + *refusal);
    codes_ = std::move(codes);
    stats_ = std::move(stats);
}

// Serves the first show and the retry button of the error view. A call made while any of the
// page's operations is running returns at once.
QCoro::Task<> InviteCodeManagementPage::_loadCodes() {
    if (loading_)
        co_return;
    QPointer<InviteCodeManagementPage> self(this);
    // Cleared before setLoading() rebuilds the content, so a reload does not start out with the
    // last failure.
    loadError_ = nullptr;
    setLoading(true);
    try {
        co_await fetchCodesAndStats();
    } catch (...) {
        if (self) {
            // The error view is for a page with nothing to show. If codes or statistics are there
            // from an earlier load, they stay on screen and the failure goes to the error handler
            // alone.
            if (codes_.isEmpty() && !stats_)
                loadError_ = std::current_exception();
            app::WidgetErrorDisplay display(this);
            app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                      QStringLiteral("InviteCodeManagementPage._loadCodes"),
                                      &display);
        }
    }
    // Placed after the try block so that success and failure both end the loading state. It also
    // triggers the refresh that shows the new codes or the error stored above.
    if (self)
        setLoading(false);
}

// The loading flag is set before the request goes out, so a second press cannot create another
// code while the first is under way. The list is fetched again instead of adding a row here, which
// also updates the statistics.
QCoro::Task<> InviteCodeManagementPage::_createInviteCode() {
    if (loading_)
        co_return;
    QPointer<InviteCodeManagementPage> self(this);
    setLoading(true);
    try {
        const std::shared_ptr<protocol::Client> client =
            state::Container::of(this)->read(app::clientProvider);
        co_await client->user.createInviteCode();
        co_await fetchCodesAndStats();
        if (self)
            app::showThemedToast(this, QStringLiteral("邀请码已生成"));
    } catch (...) {
        if (self) {
            app::WidgetErrorDisplay display(this);
            app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                      QStringLiteral("InviteCodeManagementPage._createInviteCode"),
                                      &display);
        }
    }
    if (self)
        setLoading(false);
}

// Asks first and marks the page as loading just after a yes, so the page stays usable while the
// dialog is open. The id is a value parameter and so survives the wait, whatever happens to the
// row it came from.
QCoro::Task<> InviteCodeManagementPage::_deleteInviteCode(std::int64_t id) {
    QPointer<InviteCodeManagementPage> self(this);
    const QVariant answer = co_await app::showAppDialog(this, [](QWidget *window) -> ui::Overlay * {
        auto *body = ui::plainLabel(QStringLiteral(
            "确定要删除此邀请码吗？\n（注：已使用此邀请码绑定的用户的提成关系不受影响，"
            "您依然能获得返利）"));
        body->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, QStringLiteral("删除邀请码"), body);
        // The last argument is the answer the dialog returns: false here and true for the
        // confirming button, which is the value tested below.
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, true);
        return dialog;
    });
    // Anything but an explicit true counts as a no. loading_ is tested after the dialog, not
    // before it, because another operation may have started while the question was open.
    if (!self || answer != QVariant(true) || loading_)
        co_return;
    setLoading(true);
    try {
        const std::shared_ptr<protocol::Client> client =
            state::Container::of(this)->read(app::clientProvider);
        co_await client->user.deleteInviteCode(id);
        co_await fetchCodesAndStats();
        if (self)
            app::showThemedToast(this, QStringLiteral("邀请码已删除"));
    } catch (...) {
        if (self) {
            app::WidgetErrorDisplay display(this);
            app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                      QStringLiteral("InviteCodeManagementPage._deleteInviteCode"),
                                      &display);
        }
    }
    if (self)
        setLoading(false);
}

}  // namespace social
