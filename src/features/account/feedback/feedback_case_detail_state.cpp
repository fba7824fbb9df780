/*
 * Loads one feedback case with its summary, and sends the user's messages and the request to close
 * it. Each operation is a coroutine that copies what it needs, awaits the client, then checks that
 * this object still exists before touching members. Both the message and the close end in
 * loadDetail(), so what is shown comes from the server and not from a local edit. Load failures go
 * to errorText_, action failures to the toast signal.
 */
#include "features/account/feedback/feedback_case_detail_state.h"

#include "protocol/client/client.h"
#include "protocol/features/feedback/feedback.h"
#include "services/core/errors/error_text.h"

#include <QPointer>

#include <algorithm>

namespace account {

FeedbackCaseDetailState::FeedbackCaseDetailState(std::shared_ptr<protocol::Client> client,
                                                 QString routeCaseId, QObject *parent)
    : QObject(parent)
    , client_(std::move(client))
    , routeCaseId_(std::move(routeCaseId)) {}

std::optional<QUuid> FeedbackCaseDetailState::parseCaseId(const QString &routeCaseId) {
    // Spaces around the id are forgiven. A braced id has 38 characters and is refused, as is the
    // all-zero UUID, which counts as null.
    const QString lower = routeCaseId.trimmed().toLower();
    const QUuid id = QUuid::fromString(lower);
    // fromString also takes braces; only the plain 36-character form is a route's id.
    if (id.isNull() || lower.size() != 36)
        return std::nullopt;
    return id;
}

QList<std::shared_ptr<protocol::FeedbackMessage>> FeedbackCaseDetailState::sortedMessages() const {
    QList<std::shared_ptr<protocol::FeedbackMessage>> messages;
    if (case_ && case_->messages)
        for (const auto &message : *case_->messages)
            if (message)
                messages.push_back(message);
    // The stable sort keeps messages with equal times in the order they arrived.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto &a, const auto &b) { return a->createdAt < b->createdAt; });
    return messages;
}

QCoro::Task<> FeedbackCaseDetailState::loadDetail() {
    const QPointer<FeedbackCaseDetailState> self(this);
    loading_ = true;
    errorText_.reset();
    emit changed();
    const std::optional<QUuid> id = parseCaseId(routeCaseId_);
    if (!id) {
        errorText_ = QStringLiteral("加载详情失败：") +
                     QStringLiteral("无效的反馈编号 \"%1\"").arg(routeCaseId_);
        loading_ = false;
        emit changed();
        co_return;
    }
    // The local copy keeps the client alive during the requests, even if this object is destroyed
    // meanwhile.
    const auto client = client_;
    std::exception_ptr failure;
    std::shared_ptr<protocol::FeedbackCase> loaded;
    std::shared_ptr<protocol::AiRootCauseBrief> brief;
    // Both results go to locals first. If the summary request fails after the case arrived,
    // neither is taken over, so case_ and brief_ still belong to the same load.
    try {
        loaded = co_await client->feedback.getCaseDetail(*id);
        brief = co_await client->feedback.getLatestBrief(*id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        errorText_ = QStringLiteral("加载详情失败：") + app::errorText(failure);
    } else {
        case_ = std::move(loaded);
        brief_ = std::move(brief);
    }
    loading_ = false;
    emit changed();
}

QCoro::Task<bool> FeedbackCaseDetailState::appendMessage(QString text) {
    const QString content = text.trimmed();
    if (content.isEmpty() || sending_ || !case_ || !case_->id)
        co_return false;
    const QPointer<FeedbackCaseDetailState> self(this);
    const QUuid id = *case_->id;
    const auto client = client_;
    sending_ = true;
    emit changed();
    bool sent = false;
    std::exception_ptr failure;
    try {
        co_await client->feedback.appendMyMessage(id, content);
        sent = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reloading while sending_ is still true keeps a second send out until the reload ends.
    // loadDetail() catches its own request failures, so a failed reload does not turn a sent
    // message into an unsent one.
    if (sent && self)
        co_await loadDetail();
    if (!self)
        co_return sent;
    if (failure)
        emit toast(QStringLiteral("追加失败"), app::errorText(failure));
    sending_ = false;
    emit changed();
    co_return sent;
}

QCoro::Task<> FeedbackCaseDetailState::closeCaseByUser() {
    if (!case_ || !case_->id)
        co_return;
    const QPointer<FeedbackCaseDetailState> self(this);
    const QUuid id = *case_->id;
    const auto client = client_;
    std::exception_ptr failure;
    try {
        co_await client->feedback.closeCaseByUser(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        emit toast(QStringLiteral("操作失败"), app::errorText(failure));
        co_return;
    }
    // The toast waits for the reload, so it appears once the page has been updated.
    co_await loadDetail();
    if (self)
        emit toast(QStringLiteral("已终止会话"), QStringLiteral("反馈已进入待整理状态"));
}

}  // namespace account
