#pragma once

// One feedback case "反馈详情" ("/feedback/:caseId"): the case with its badges, the drawn summary,
// the conversation, and the bar to add a message; the user may close the case from their side.

#include "features/account/feedback/feedback_case_detail_state.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace ui {
class Alert;
class Button;
class TextArea;
}  // namespace ui

namespace app {
class RefreshArea;
}

namespace account {

class BusyButton;
class FeedbackMessageBubble;

// The summary's collapsible card: "AI 提炼摘要", its completeness, and the non-blank lines.
class FeedbackBriefCard : public QWidget {
    Q_OBJECT

public:
    FeedbackBriefCard(const protocol::AiRootCauseBrief &brief, bool expanded,
                      QWidget *parent = nullptr);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    ui::Button *toggle() const { return toggle_; }
    QLabel *completenessLabel() const { return completeness_; }
    // The summary's lines in order, blank fields left out.
    const QList<QLabel *> &lines() const { return lines_; }

signals:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool expanded_;
    ui::Button *toggle_;
    QLabel *completeness_;
    QWidget *body_;
    QList<QLabel *> lines_;
};

class FeedbackCaseDetailPage : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackCaseDetailPage(const QString &caseId, QWidget *parent = nullptr);

    // The route's id as it came.
    QString caseId() const { return state_->routeCaseId(); }
    FeedbackCaseDetailState &detailState() const { return *state_; }
    app::RefreshArea *refreshArea() const { return refreshArea_; }
    // Views of what shows now; null when not shown.
    QWidget *spinner() const { return spinner_; }
    ui::Alert *errorAlert() const { return errorAlert_; }
    QLabel *titleLabel() const { return title_; }
    ui::Button *closeCaseButton() const { return closeCase_; }
    FeedbackBriefCard *briefCard() const { return briefCard_; }
    QLabel *messagesHeading() const { return messagesHeading_; }
    QLabel *noMessagesLabel() const { return noMessages_; }
    const QList<FeedbackMessageBubble *> &bubbles() const { return bubbles_; }
    QWidget *replyBar() const { return replyBar_; }
    ui::TextArea *replyField() const { return reply_; }
    BusyButton *sendButton() const { return send_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshReplyBar();
    QWidget *caseCard(const protocol::FeedbackCase &feedbackCase);
    QCoro::Task<> appendMessage();

    FeedbackCaseDetailState *state_;
    app::RefreshArea *refreshArea_;
    QVBoxLayout *content_;
    QWidget *shown_ = nullptr;
    QWidget *spinner_ = nullptr;
    ui::Alert *errorAlert_ = nullptr;
    QLabel *title_ = nullptr;
    ui::Button *closeCase_ = nullptr;
    FeedbackBriefCard *briefCard_ = nullptr;
    QLabel *messagesHeading_ = nullptr;
    QLabel *noMessages_ = nullptr;
    QList<FeedbackMessageBubble *> bubbles_;
    QWidget *replyBar_;
    ui::TextArea *reply_;
    BusyButton *send_;
    // What the content shows, so that a change of the sending flag alone rebuilds nothing.
    struct Shown {
        bool loading = false;
        std::optional<QString> errorText;
        std::shared_ptr<protocol::FeedbackCase> feedbackCase;
        std::shared_ptr<protocol::AiRootCauseBrief> brief;
        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> shownState_;
    bool briefExpanded_ = false;
    bool started_ = false;
};

}  // namespace account
