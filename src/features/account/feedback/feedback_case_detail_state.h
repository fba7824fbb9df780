#pragma once

// One feedback case as its detail page holds it: the case with its conversation and summary,
// loaded again after a message or a close, and the outcomes the page tells the user about.

#include "protocol/generated/model_fwd.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
class Client;
}

namespace account {

class FeedbackCaseDetailState : public QObject {
    Q_OBJECT

public:
    FeedbackCaseDetailState(std::shared_ptr<protocol::Client> client, QString routeCaseId,
                            QObject *parent = nullptr);

    // The route's id as the case's UUID, lower-cased; none when it is not a UUID.
    static std::optional<QUuid> parseCaseId(const QString &routeCaseId);

    // A page makes its state before it sits in a provider scope, and gives the client once it does.
    void setClient(std::shared_ptr<protocol::Client> client) { client_ = std::move(client); }
    const QString &routeCaseId() const { return routeCaseId_; }
    bool loading() const { return loading_; }
    bool sending() const { return sending_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    const std::shared_ptr<protocol::FeedbackCase> &feedbackCase() const { return case_; }
    const std::shared_ptr<protocol::AiRootCauseBrief> &brief() const { return brief_; }
    // The case's messages oldest first, whatever order they arrived in.
    QList<std::shared_ptr<protocol::FeedbackMessage>> sortedMessages() const;

    // The case, then its summary. A failure keeps what was loaded before.
    QCoro::Task<> loadDetail();
    // Sends the trimmed text; true when it was sent (the field may then be cleared). A blank
    // text, no loaded case or a send already under way sends nothing.
    QCoro::Task<bool> appendMessage(QString text);
    QCoro::Task<> closeCaseByUser();

signals:
    void changed();
    void toast(const QString &title, const QString &description);

private:
    std::shared_ptr<protocol::Client> client_;
    QString routeCaseId_;
    bool loading_ = true;
    bool sending_ = false;
    std::optional<QString> errorText_;
    std::shared_ptr<protocol::FeedbackCase> case_;
    std::shared_ptr<protocol::AiRootCauseBrief> brief_;
};

}  // namespace account
