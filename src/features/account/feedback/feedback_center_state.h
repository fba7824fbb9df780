#pragma once

// The user's feedback cases as the feedback centre holds them, and the creation of a case.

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

// What the create dialog gives back: the texts as typed and the tags in the order chosen.
struct CreateFeedbackResult {
    QString title;
    QString content;
    QList<protocol::FeedbackTagType> tags;
};

enum class CreateCaseOutcome {
    created,
    // Title or content blank after trimming: nothing sent; the caller offers the text again.
    refused,
    // The server refused or could not be reached; the caller offers the text again.
    failed,
};

class FeedbackCenterState : public QObject {
    Q_OBJECT

public:
    static constexpr int listLimit = 100;

    explicit FeedbackCenterState(std::shared_ptr<protocol::Client> client,
                                 QObject *parent = nullptr);

    // A page makes its state before it sits in a provider scope, and gives the client once it does.
    void setClient(std::shared_ptr<protocol::Client> client) { client_ = std::move(client); }
    bool loading() const { return loading_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    const QList<std::shared_ptr<protocol::FeedbackCase>> &cases() const { return cases_; }

    // The first hundred cases in the server's order; a failure keeps the list as it was.
    QCoro::Task<> loadCases();
    // Sends the trimmed texts; on success reloads the list and, when the new case has an id,
    // asks for it to be opened (openCase) once the list is back.
    QCoro::Task<CreateCaseOutcome> createCase(CreateFeedbackResult result);

signals:
    void changed();
    void toast(const QString &title, const QString &description);
    void openCase(const QUuid &caseId);

private:
    std::shared_ptr<protocol::Client> client_;
    bool loading_ = true;
    std::optional<QString> errorText_;
    QList<std::shared_ptr<protocol::FeedbackCase>> cases_;
};

}  // namespace account
