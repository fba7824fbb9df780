/*
 * Shows the moderation state of one product in a dialog: a spinner while it loads, a failure text
 * with a retry button, or the status with its progress and violations. Everything runs through
 * refresh(), which starts a fetch when the client or the reload count has changed, swaps the
 * visible content and then sets or drops the polling alarm. A finished fetch stores its result and
 * calls refresh() again, while the buttons and the alarm go through refreshDetail(), which raises
 * the count to force a new fetch. A generation number keeps a late reply from replacing a newer
 * one.
 */
#include "shared/moderation/moderation_status_dialog.h"

#include "lib/async/clock.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "widgets/shared/app_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace moderation {

namespace {

using protocol::ModerationStatus;

// An icon in a fixed colour, painted at its size.
class StatusIcon : public QWidget {
public:
    StatusIcon(ui::IconKind kind, QColor color, int size, QWidget *parent = nullptr)
        : QWidget(parent)
        , kind_(kind)
        , color_(color) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(painter, kind_, QRectF(rect()), color_);
    }

private:
    ui::IconKind kind_;
    QColor color_;
};

struct StatusLook {
    QString label;
    QColor color;
};

// The switch has no default, so a value outside the four enumerators falls through to an empty
// label and an invalid colour.
StatusLook lookOf(ModerationStatus status) {
    switch (status) {
    case ModerationStatus::passed:
        return {QStringLiteral("审核通过"), QColor(0x2e, 0x9d, 0x4f)};
    case ModerationStatus::pending:
        return {QStringLiteral("审核中"), QColor(0xe8, 0x7a, 0x12)};
    case ModerationStatus::rejected:
        return {QStringLiteral("审核未通过"), QColor(0xdc, 0x35, 0x35)};
    case ModerationStatus::suspiciousPass:
        return {QStringLiteral("疑似通过"), QColor(0x60, 0x7d, 0x8b)};
    }
    return {QString(), QColor()};
}

// The pending state gets a running spinner and ignores the colour. An unknown status still yields
// an empty widget, so the caller can add the result to its row without a null check.
QWidget *statusIcon(ModerationStatus status, const QColor &color) {
    switch (status) {
    case ModerationStatus::pending:
        return new ui::CircularProgress(18);
    case ModerationStatus::passed:
        return new StatusIcon(ui::IconKind::checkCircle, color, 20);
    case ModerationStatus::rejected:
        return new StatusIcon(ui::IconKind::cancel, color, 20);
    case ModerationStatus::suspiciousPass:
        return new StatusIcon(ui::IconKind::ruleFolder, color, 20);
    }
    return new QWidget();
}

QLabel *boldLabel(const QString &text) {
    QLabel *label = ui::plainLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Folds an absent text and one of blanks only into the same empty string, so callers need a single
// isEmpty() test.
QString trimmedOrEmpty(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

}  // namespace

// The field is always listed, untrimmed, and blank optional parts leave no separator behind. Field
// "title", sub-label " p2 " and a blank decision give "字段: title · p2".
QString detail::violationSubtitle(const protocol::PublishModerationViolation &violation) {
    QStringList parts{QStringLiteral("字段: ") + violation.field};
    if (const QString subLabel = trimmedOrEmpty(violation.subLabel); !subLabel.isEmpty())
        parts << subLabel;
    if (const QString decision = violation.decision.trimmed(); !decision.isEmpty())
        parts << QStringLiteral("判定: ") + decision;
    return parts.join(QStringLiteral(" · "));
}

ModerationStatusView::ModerationStatusView(std::int64_t spectrumProductId,
                                           bool autoRefreshWhilePending, QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , spectrumProductId_(spectrumProductId)
    , autoRefreshWhilePending_(autoRefreshWhilePending)
    , column_(new QVBoxLayout())
    , buttons_(new QHBoxLayout()) {
    setObjectName(QStringLiteral("ModerationStatusView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addLayout(column_);
    buttons_->setSpacing(8);
    // The stretch stays at index 0 for the life of the view: it pushes the buttons to the right,
    // and show() relies on it when it clears the row from index 1.
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
    // The provider scope is the overlay's, reached once the view stands in it.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

ModerationStatusView::~ModerationStatusView() = default;

// The count is part of the key refresh() compares, so raising it starts a fetch even though the
// client is the same.
void ModerationStatusView::refreshDetail() {
    ++reloadCount_;
    refresh();
}

void ModerationStatusView::refresh() {
    const std::shared_ptr<protocol::Client> &client = consumer_.watch(app::clientProvider);
    const std::tuple<protocol::Client *, int> key{client.get(), reloadCount_};
    // The key is stored before the fetch starts, so a refresh() that comes in while the request
    // runs, or from the fetch itself, finds it equal and sends no second request.
    if (requested_ != key) {
        requested_ = key;
        loading_ = true;
        QCoro::connect(fetch(client, ++generation_), this, [] {});
    }
    // Loading wins over a reply kept from the previous fetch, so a reload shows the spinner rather
    // than old data. With loading over, a null reply means the fetch failed.
    show(loading_ ? Shown::loading : lastReply_ ? Shown::reply : Shown::failure);
    runPollingEffect();
}

// The client is taken by value so that the coroutine holds it alive across the await, even if the
// provider moves on to another one meanwhile.
QCoro::Task<> ModerationStatusView::fetch(std::shared_ptr<protocol::Client> client,
                                          int generation) {
    const QPointer<ModerationStatusView> self = this;
    std::shared_ptr<protocol::ModerationStatusDetail> reply;
    try {
        reply = co_await client->moderationQuery.getProductModerationStatus(spectrumProductId_);
    } catch (...) {
        // Shown as the failure view only; nothing reaches the error handler.
    }
    // The pointer is tested first because reading generation_ needs a living view. If a reload
    // raises generation_ from 1 to 2 while request 1 is out, the reply to request 1 is dropped
    // here and loading_ stays set for request 2.
    if (!self || generation != generation_)
        co_return;
    loading_ = false;
    // After an exception this stores null, which also discards the previous reply and makes
    // refresh() choose the failure view.
    lastReply_ = std::move(reply);
    // Makes show() rebuild even if a reply is already on display, as it can be when the fetch ends
    // before refresh() has switched to the loading view.
    shown_ = Shown::none;
    refresh();
}

// Runs on every refresh() but acts only when its key changes, so unrelated refreshes don't restart
// the wait. A reload changes the count while the old pending reply is still held, so the next
// interval counts from the start of the reload; a reply that is pending again leaves that alarm
// running. Another status, or a failure with its null reply, changes the key and ends the polling.
void ModerationStatusView::runPollingEffect() {
    const EffectKey key{autoRefreshWhilePending_, reloadCount_,
                        lastReply_ ? std::optional(lastReply_->moderationStatus) : std::nullopt};
    if (effectKey_ == key)
        return;
    effectKey_ = key;
    pollAlarm_.reset();
    if (autoRefreshWhilePending_ && lastReply_ &&
        lastReply_->moderationStatus == ModerationStatus::pending) {
        async::Clock *clock = consumer_.container().read(app::clockProvider);
        pollAlarm_ = clock->schedule(pollInterval, [self = QPointer<ModerationStatusView>(this)] {
            // Not from inside the alarm's own call: the reload replaces it.
            QMetaObject::invokeMethod(
                self,
                [self] {
                    // The view may be destroyed between the alarm and this queued call, so the
                    // pointer is tested again.
                    if (self)
                        self->refreshDetail();
                },
                Qt::QueuedConnection);
        });
    }
}

void ModerationStatusView::close() {
    // Dropped before the overlay is told to finish, so no further poll is due from a dialog that
    // is closing.
    pollAlarm_.reset();
    if (ui::Overlay *overlay = ui::Overlay::enclosing(this))
        overlay->done();
}

// Replaces the content and the buttons as a whole when the kind changes. A call with the kind
// already shown leaves the widgets alone, so repeated refreshes don't flicker or lose the scroll
// position.
void ModerationStatusView::show(Shown kind) {
    if (kind == shown_)
        return;
    shown_ = kind;
    // Deletion is deferred here and for the buttons below, since show() can be running inside the
    // clicked signal of a button it is about to remove.
    if (content_)
        content_->deleteLater();
    // Index 0 is the stretch. takeAt(1) moves the next item up each time and returns null once
    // only the stretch is left; the layout item is ours to delete, apart from its widget.
    while (QLayoutItem *item = buttons_->takeAt(1)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    ui::Button *first = nullptr;
    switch (kind) {
    case Shown::none:
    case Shown::loading: {
        content_ = new QWidget();
        content_->setFixedHeight(120);
        auto *centre = new QVBoxLayout(content_);
        centre->addWidget(new ui::CircularProgress(), 0, Qt::AlignCenter);
        first = new ui::Button(QStringLiteral("加载中"), ui::ButtonVariant::outline);
        // The disabled button holds the place of the retry or refresh button, so a second reload
        // can't be started by hand during a fetch.
        first->setEnabled(false);
        break;
    }
    case Shown::failure: {
        QLabel *text = ui::plainLabel(QStringLiteral("加载审核详情失败，请稍后重试。"));
        text->setWordWrap(true);
        content_ = text;
        first = new ui::Button(QStringLiteral("重试"), ui::ButtonVariant::outline);
        connect(first, &ui::Button::clicked, this, [this] { refreshDetail(); });
        break;
    }
    case Shown::reply:
        // lastReply_ is non-null here, because refresh() picks this kind only after testing it.
        content_ = buildReply(*lastReply_);
        first = new ui::Button(QStringLiteral("刷新"), ui::ButtonVariant::outline);
        connect(first, &ui::Button::clicked, this, [this] { refreshDetail(); });
        break;
    }
    content_->setObjectName(QStringLiteral("moderationContent"));
    column_->addWidget(content_);
    auto *closeButton = new ui::Button(QStringLiteral("关闭"), ui::ButtonVariant::primary);
    connect(closeButton, &ui::Button::clicked, this, [this] { close(); });
    buttons_->addWidget(first);
    buttons_->addWidget(closeButton);
}

QWidget *ModerationStatusView::buildReply(const protocol::ModerationStatusDetail &detail) {
    auto *inner = new QWidget();
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const StatusLook look = lookOf(detail.moderationStatus);
    auto *statusRow = new QHBoxLayout();
    statusRow->setSpacing(8);
    statusRow->addWidget(statusIcon(detail.moderationStatus, look.color));
    QLabel *label = boldLabel(look.label);
    label->setObjectName(QStringLiteral("moderationStatusLabel"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, look.color);
    label->setPalette(palette);
    statusRow->addWidget(label);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    column->addWidget(ui::plainLabel(
        QStringLiteral("已完成 %1/%2").arg(detail.completedTasks).arg(detail.totalTasks)));
    if (detail.moderationStatus == ModerationStatus::pending) {
        auto *hint = new ui::ToneLabel(QStringLiteral("审核进行中，可点击刷新查看最新状态。"),
                                       ui::LabelTone::muted);
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    const auto violations =
        detail.violations.value_or(QList<std::shared_ptr<protocol::PublishModerationViolation>>{});
    // Violations are listed for these two statuses only; a reply that carries some with another
    // status shows none.
    const bool showsViolations = detail.moderationStatus == ModerationStatus::rejected ||
                                 detail.moderationStatus == ModerationStatus::suspiciousPass;
    if (showsViolations && !violations.isEmpty()) {
        column->addWidget(boldLabel(QStringLiteral("违规详情")));
        const ui::Theme &theme = ui::themeOf(this);
        for (const auto &violation : violations) {
            // Entries are shared pointers and may be null; such an entry gets no row.
            if (!violation)
                continue;
            auto *row = new QWidget();
            row->setObjectName(QStringLiteral("violationRow"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(10);
            line->addWidget(new StatusIcon(ui::IconKind::warning, theme.warning, 18), 0,
                            Qt::AlignTop);
            auto *texts = new QVBoxLayout();
            texts->setSpacing(2);
            const QString title = trimmedOrEmpty(violation->label);
            QLabel *titleLabel =
                ui::plainLabel(title.isEmpty() ? QStringLiteral("未知违规") : title);
            titleLabel->setObjectName(QStringLiteral("violationTitle"));
            texts->addWidget(titleLabel);
            // The parameter named detail doesn't hide the namespace here, as lookup of a name
            // before "::" ignores variables.
            auto *subtitle =
                new ui::ToneLabel(detail::violationSubtitle(*violation), ui::LabelTone::muted);
            // Without this a QLabel guesses the format, and reply text that looks like markup
            // would be rendered instead of shown as written.
            subtitle->setTextFormat(Qt::PlainText);
            subtitle->setWordWrap(true);
            subtitle->setObjectName(QStringLiteral("violationSubtitle"));
            texts->addWidget(subtitle);
            line->addLayout(texts, 1);
            if (const QString media = trimmedOrEmpty(violation->mediaType); !media.isEmpty()) {
                auto *mediaLabel = new ui::ToneLabel(media, ui::LabelTone::muted);
                mediaLabel->setTextFormat(Qt::PlainText);
                mediaLabel->setObjectName(QStringLiteral("violationMedia"));
                line->addWidget(mediaLabel, 0, Qt::AlignTop);
            }
            column->addWidget(row);
        }
    }
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    scroll->setWidget(inner);
    scroll->setMaximumSize(560, 460);
    // Short content sets the height and long content scrolls: a hint of 200 gives a minimum of
    // 200, while one of 900 is held to 460, the same as the maximum.
    scroll->setMinimumHeight(std::min(460, inner->sizeHint().height()));
    return scroll;
}

QCoro::Task<> showModerationStatusDialog(QWidget *context, std::int64_t spectrumProductId,
                                         bool autoRefreshWhilePending) {
    // The builder captures both values by copy and lives in the coroutine until the dialog call
    // has been awaited, so it doesn't depend on the caller's variables.
    const app::DialogBuilder builder = [spectrumProductId,
                                        autoRefreshWhilePending](QWidget *window) -> ui::Overlay * {
        auto *dialog =
            new ui::Dialog(window, QStringLiteral("审核状态"),
                           new ModerationStatusView(spectrumProductId, autoRefreshWhilePending));
        dialog->setObjectName(QStringLiteral("ModerationStatusDialog"));
        return dialog;
    };
    co_await app::showAppDialog(context, builder);
}

}  // namespace moderation
