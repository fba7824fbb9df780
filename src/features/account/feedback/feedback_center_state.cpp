/*
 * Loads the user's feedback cases and submits new ones through the client, reporting progress by
 * signals. A submission runs check, request, toast, reload and then openCase, so the reload has
 * ended before a listener is asked to open the case. Both coroutines can outlive this object, so
 * after a request they touch members only once the guard pointer shows it still exists.
 */
#include "features/account/feedback/feedback_center_state.h"

#include "protocol/client/client.h"
#include "protocol/features/feedback/feedback.h"
#include "services/core/errors/error_text.h"

#include <QPointer>

namespace account {

FeedbackCenterState::FeedbackCenterState(std::shared_ptr<protocol::Client> client, QObject *parent)
    : QObject(parent)
    , client_(std::move(client)) {}

QCoro::Task<> FeedbackCenterState::loadCases() {
    const QPointer<FeedbackCenterState> self(this);
    // The local copy keeps the client alive during the request, even if setClient replaces it or
    // this object is destroyed.
    const auto client = client_;
    loading_ = true;
    errorText_.reset();
    emit changed();
    std::exception_ptr failure;
    QList<std::shared_ptr<protocol::FeedbackCase>> loaded;
    try {
        loaded = co_await client->feedback.getMyCases();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves cases_ alone; on success 130 cases are cut to 100, and 40 stay 40.
    if (failure)
        errorText_ = QStringLiteral("加载反馈失败：") + app::errorText(failure);
    else
        cases_ = loaded.mid(0, listLimit);
    loading_ = false;
    emit changed();
}

QCoro::Task<CreateCaseOutcome> FeedbackCenterState::createCase(CreateFeedbackResult result) {
    const QString title = result.title.trimmed();
    const QString content = result.content.trimmed();
    if (title.isEmpty() || content.isEmpty()) {
        emit toast(QStringLiteral("提交失败"), QStringLiteral("标题和内容不能为空"));
        co_return CreateCaseOutcome::refused;
    }
    const QPointer<FeedbackCenterState> self(this);
    const auto client = client_;
    std::shared_ptr<protocol::FeedbackCase> created;
    std::exception_ptr failure;
    try {
        created = co_await client->feedback.createCase(title, content, result.tags);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the state gone no signal can be sent, but the caller still learns how the request
    // ended.
    if (!self)
        co_return failure ? CreateCaseOutcome::failed : CreateCaseOutcome::created;
    if (failure) {
        emit toast(QStringLiteral("提交失败"), app::errorText(failure));
        co_return CreateCaseOutcome::failed;
    }
    emit toast(QStringLiteral("提交成功"), QStringLiteral("反馈已提交，可继续追加内容"));
    // loadCases stores a failed request in errorText_ instead of throwing it, so a failed reload
    // still ends in created.
    co_await loadCases();
    if (self && created && created->id)
        emit openCase(*created->id);
    co_return CreateCaseOutcome::created;
}

}  // namespace account
