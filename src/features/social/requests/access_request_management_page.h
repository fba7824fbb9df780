#pragma once

// The access requests waiting for the signed-in user's decision ("/access-request-management",
// "访问申请"): the pending entries of the request state, each with "拒绝" and "批准". A decision
// tops up points through the recharge dialog when the balance is short, and always ends with a
// refresh of the requests.

#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QStackedLayout;

namespace protocol {
struct SpectrumAccessRequest;
}

namespace social {

// Local time as "yyyy-MM-dd HH:mm".
QString formatDate(const QDateTime &time);

class AccessRequestManagementPage : public QWidget {
    Q_OBJECT

public:
    explicit AccessRequestManagementPage(QWidget *parent = nullptr);

    // Sends one decision; ignored for a request without an id or one whose decision is on its
    // way.
    QCoro::Task<> reviewRequest(std::shared_ptr<protocol::SpectrumAccessRequest> request,
                                bool approved);
    const QSet<std::int64_t> &inFlight() const { return inFlight_; }

private:
    enum class Shown { none, loading, error, empty, list };

    void refresh();
    void display(Shown kind, QWidget *view);
    QWidget *buildList(const QList<std::shared_ptr<protocol::SpectrumAccessRequest>> &pending);

    state::Consumer consumer_;
    QStackedLayout *body_;
    Shown shown_ = Shown::none;
    QWidget *view_ = nullptr;
    QList<std::shared_ptr<protocol::SpectrumAccessRequest>> shownList_;
    QSet<std::int64_t> shownInFlight_;
    QSet<std::int64_t> inFlight_;
};

}  // namespace social
