/*
 * Shows one feedback case as a scrolling view above a reply bar, redrawn from
 * FeedbackCaseDetailState. User actions and the first show start coroutines on the state; its
 * changed signal leads back to refresh(), which updates the reply bar and rebuilds the content
 * when what it shows has changed. The rebuilt part is a single widget, shown_, and the pointers to
 * its children are valid until the next rebuild. Whatever must outlast a rebuild, such as whether
 * the summary is open, is kept in the page itself.
 */
#include "features/account/feedback/feedback_case_detail_page.h"

#include "features/account/feedback/feedback_labels.h"
#include "features/account/feedback/feedback_widgets.h"
#include "features/account/widgets/busy_button.h"
#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/features/feedback/feedback.h"
#include "services/core/core_providers.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/refresh_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace account {

namespace {

// A card: the theme's card ground with a border and rounded corners.
class FeedbackCard : public QWidget {
protected:
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole border
    // inside the widget and on the pixel grid.
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.card);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// The reply bar's strip: the background with a line along its top.
class ReplyStrip : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), theme.background);
        painter.fillRect(QRect(0, 0, width(), 1), theme.border);
    }
};

// Returns the label it was given, so the call can wrap a construction. At scale 1.0 the point size
// is not touched, which also spares a font sized in pixels, whose point size reads as -1.
QLabel *semiBold(QLabel *label, double scale = 1.0) {
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

}  // namespace

FeedbackBriefCard::FeedbackBriefCard(const protocol::AiRootCauseBrief &brief, bool expanded,
                                     QWidget *parent)
    : QWidget(parent)
    , expanded_(expanded)
    , toggle_(new ui::Button(QStringLiteral("AI 提炼摘要"), ui::ButtonVariant::ghost))
    , completeness_(
          new ui::ToneLabel(completenessText(brief.completenessScore), ui::LabelTone::muted))
    , body_(new QWidget()) {
    setObjectName(QStringLiteral("FeedbackBriefCard"));
    toggle_->setObjectName(QStringLiteral("briefToggle"));
    // The order here is the order of the lines on the card. The values are references into
    // `brief`, which is enough because the table is used within the constructor and the card keeps
    // the finished labels instead.
    const struct {
        const char *label;
        const std::optional<QString> &value;
    } fields[] = {
        {"问题定义", brief.problemStatement}, {"复现步骤", brief.reproSteps},
        {"期望结果", brief.expectedResult},   {"实际结果", brief.actualResult},
        {"环境信息", brief.envInfo},          {"影响范围", brief.impactScope},
        {"疑似模块", brief.suspectedModules},
    };
    auto *bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, ui::space::sm, 0, 0);
    bodyColumn->setSpacing(ui::space::sm);
    for (const auto &field : fields) {
        const auto text = briefLineText(QString::fromUtf8(field.label), field.value);
        if (!text)
            continue;
        // The case was opened to read it: each line whole, the page scrolls.
        QLabel *line = ui::wholeTextLabel(*text);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines_.push_back(line);
        bodyColumn->addWidget(line);
    }
    auto *top = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(ui::space::xxs);
    titles->addWidget(toggle_, 0, Qt::AlignLeft);
    titles->addWidget(completeness_);
    top->addLayout(titles, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
    column->addLayout(top);
    column->addWidget(body_);
    // Set directly, not through setExpanded(): expanded_ already has this value, so that call
    // would return early and leave the body and the icon unset.
    body_->setVisible(expanded_);
    toggle_->setIconKind(expanded_ ? ui::IconKind::chevronUp : ui::IconKind::chevronDown);
    connect(toggle_, &ui::Button::clicked, this, [this] { setExpanded(!expanded_); });
}

// Emits only on a real change. The page stores the emitted value in briefExpanded_ and passes it
// to the next card, so a reload does not fold a summary the user opened.
void FeedbackBriefCard::setExpanded(bool expanded) {
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    body_->setVisible(expanded);
    toggle_->setIconKind(expanded ? ui::IconKind::chevronUp : ui::IconKind::chevronDown);
    emit expandedChanged(expanded);
}

// Uses the same inset, pen and radius as FeedbackCard::paintEvent; change both together, or the
// two cards on the page stop matching.
void FeedbackBriefCard::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.card);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// The state starts without a client, because the provider container is looked up through the page,
// which may not have its place in the widget tree yet. showEvent() supplies it.
FeedbackCaseDetailPage::FeedbackCaseDetailPage(const QString &caseId, QWidget *parent)
    : QWidget(parent)
    , state_(new FeedbackCaseDetailState(nullptr, caseId, this))
    , replyBar_(new ReplyStrip())
    , reply_(new ui::TextArea(QString(), 1))
    , send_(new BusyButton(QStringLiteral("发送"))) {
    setObjectName(QStringLiteral("FeedbackCaseDetailPage"));
    auto *header = new ui::Header(QStringLiteral("反馈详情"));
    header->addLeading(new app::FBackButton());

    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget();
    // content_ stays for the page's lifetime and receives the view that refresh() builds; the
    // scroll area around it is never rebuilt.
    content_ = new QVBoxLayout(holder);
    content_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(holder);
    refreshArea_ = new app::RefreshArea(scroll, [this] { return state_->loadDetail(); });

    reply_->setObjectName(QStringLiteral("feedbackReplyField"));
    reply_->setPlaceholder(QStringLiteral("继续补充内容..."));
    reply_->setMaxLines(3);
    send_->setObjectName(QStringLiteral("feedbackSend"));
    auto *replyLine = new QHBoxLayout(replyBar_);
    replyLine->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
    replyLine->setSpacing(ui::space::sm);
    replyLine->addWidget(reply_, 1);
    replyLine->addWidget(send_, 0, Qt::AlignBottom);
    // The task's result is not needed here, hence the empty continuation; appendMessage() clears
    // the field itself.
    connect(send_, &ui::Button::clicked, this,
            [this] { QCoro::connect(appendMessage(), this, [] {}); });

    auto *body = new QWidget();
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    bodyColumn->addWidget(refreshArea_, 1);
    // Placed below the refresh area, not inside it, so the bar stays in view while the
    // conversation scrolls and a rebuild of the content leaves typed text alone.
    bodyColumn->addWidget(replyBar_);
    auto *scaffold = new ui::Scaffold();
    scaffold->setHeader(header);
    scaffold->setBody(body);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    connect(state_, &FeedbackCaseDetailState::changed, this, [this] { refresh(); });
    connect(state_, &FeedbackCaseDetailState::toast, this,
            [this](const QString &title, const QString &description) {
                app::showThemedToast(this, title, description);
            });
    // Draws the starting state: loading_ begins as true, so the spinner is there before the first
    // load has begun.
    refresh();
}

// A widget can be shown many times, for example on return from another page, so started_ limits
// the automatic load to the first. The client has to be set before loadDetail(), which calls
// through it.
void FeedbackCaseDetailPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    state_->setClient(state::Container::of(this)->read(app::clientProvider));
    QCoro::connect(state_->loadDetail(), this, [] {});
}

QCoro::Task<> FeedbackCaseDetailPage::appendMessage() {
    // The page may be destroyed while the message is on its way, so the guarded pointer is checked
    // before the field is touched. When nothing was sent the text stays, ready for another try.
    const QPointer<FeedbackCaseDetailPage> self(this);
    const bool sent = co_await state_->appendMessage(reply_->text());
    if (self && sent)
        self->reply_->setText(QString());
}

void FeedbackCaseDetailPage::refreshReplyBar() {
    const auto &feedbackCase = state_->feedbackCase();
    // Without a loaded case there is nothing to reply to, so the bar is hidden during the first
    // load. A later reload keeps the old case in the state, and the bar with it.
    replyBar_->setVisible(feedbackCase &&
                          feedbackCase->status != protocol::FeedbackCaseStatus::archived);
    send_->setEnabled(!state_->sending());
    send_->setBusy(state_->sending());
}

QWidget *FeedbackCaseDetailPage::caseCard(const protocol::FeedbackCase &feedbackCase) {
    auto *card = new FeedbackCard();
    card->setObjectName(QStringLiteral("feedbackCaseCard"));
    title_ = semiBold(ui::plainLabel(feedbackCase.title));
    // semiBold() has already set the weight; reading the font back keeps that while the size
    // becomes 18 points.
    QFont font = title_->font();
    font.setPointSizeF(18);
    title_->setFont(font);
    title_->setWordWrap(true);
    title_->setObjectName(QStringLiteral("feedbackCaseTitle"));
    auto *badges = new QHBoxLayout();
    badges->setSpacing(ui::space::sm);
    badges->addWidget(new FeedbackStatusBadge(feedbackCase.status));
    badges->addWidget(new FeedbackTagsBadge(feedbackCase.tagsCsv));
    badges->addStretch(1);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    column->setSpacing(ui::space::md);
    column->addWidget(title_);
    column->addLayout(badges);
    // For an archived case no button is made and closeCase_ keeps the null that refresh() gave it.
    if (feedbackCase.status != protocol::FeedbackCaseStatus::archived) {
        closeCase_ =
            new ui::Button(QStringLiteral("我这边已解决，终止会话"), ui::ButtonVariant::secondary);
        closeCase_->setObjectName(QStringLiteral("closeFeedbackCase"));
        connect(closeCase_, &ui::Button::clicked, this,
                [this] { QCoro::connect(state_->closeCaseByUser(), this, [] {}); });
        column->addWidget(closeCase_, 0, Qt::AlignLeft);
    }
    return card;
}

// The reply bar is updated before the comparison, because the sending flag is not part of Shown.
// The comparison looks at the pointers of case and summary, not their contents, so newly loaded
// objects cause a rebuild even with equal data. A successful send emits changed four times, yet
// only the two from loadDetail() rebuild: once for the spinner, once for the result.
void FeedbackCaseDetailPage::refresh() {
    refreshReplyBar();
    const Shown next{state_->loading(), state_->errorText(), state_->feedbackCase(),
                     state_->brief()};
    if (shownState_ == next)
        return;
    shownState_ = next;
    // Later: the change may come from a press of a button inside the view being replaced.
    if (shown_) {
        // Deletion waits for the event loop, so the old view is hidden now; otherwise it would
        // share the layout with the new one until then.
        shown_->hide();
        shown_->deleteLater();
    }
    // These point into the view about to be deleted. Clearing them all first lets each branch
    // below set just what it builds, and the accessors return null for the rest.
    spinner_ = nullptr;
    errorAlert_ = nullptr;
    title_ = nullptr;
    closeCase_ = nullptr;
    briefCard_ = nullptr;
    messagesHeading_ = nullptr;
    noMessages_ = nullptr;
    bubbles_.clear();
    shown_ = new QWidget();
    auto *column = new QVBoxLayout(shown_);
    column->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::xl);
    column->setSpacing(ui::space::lg);
    const FeedbackCaseDetailState &state = *state_;
    // Loading comes before error and error before case. After a failed reload the state still
    // holds the earlier case, but the alert is what shows.
    if (state.loading()) {
        spinner_ = app::centredProgress();
        column->addWidget(spinner_, 1);
    } else if (state.errorText()) {
        errorAlert_ = new ui::Alert(ui::IconKind::alertCircle, QStringLiteral("加载失败"),
                                    *state.errorText(), ui::AlertTone::destructive);
        column->addWidget(errorAlert_);
        column->addStretch(1);
    } else if (const auto &feedbackCase = state.feedbackCase()) {
        column->addWidget(caseCard(*feedbackCase));
        // A case may come without a summary; then no card is made and briefCard_ stays null.
        if (const auto &brief = state.brief()) {
            briefCard_ = new FeedbackBriefCard(*brief, briefExpanded_);
            connect(briefCard_, &FeedbackBriefCard::expandedChanged, this,
                    [this](bool expanded) { briefExpanded_ = expanded; });
            column->addWidget(briefCard_);
        }
        const auto messages = state.sortedMessages();
        messagesHeading_ = semiBold(new ui::ToneLabel(
            QStringLiteral("会话记录 (") + QString::number(messages.size()) + QStringLiteral(")"),
            ui::LabelTone::muted));
        column->addWidget(messagesHeading_);
        if (messages.isEmpty()) {
            noMessages_ = new ui::ToneLabel(QStringLiteral("暂无会话记录"), ui::LabelTone::muted);
            noMessages_->setAlignment(Qt::AlignCenter);
            column->addWidget(noMessages_);
        }
        // sortedMessages() drops null entries, so each pointer can be dereferenced here.
        for (const auto &message : messages) {
            auto *bubble = new FeedbackMessageBubble(*message);
            bubbles_.push_back(bubble);
            column->addWidget(bubble);
        }
        // Takes up the spare height, so a short conversation stays at the top.
        column->addStretch(1);
    } else {
        // Reached when there is no error and no case either, such as a load that returned a null
        // case.
        column->addStretch(1);
    }
    content_->addWidget(shown_, 1);
}

}  // namespace account
