#pragma once

// What the fake server hands the author's end-to-end tests again and again: a problem node with
// one saved problem and its statement, an empty dashboard, the author's products, the points
// history, a quiet home, a friend request on the contact stream.

#include "author_window_fixture.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "support/fake_server.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace app_test {

// The statement most problems of these tests have, as a Delta's JSON text.
inline QString sampleStatementJson() {
    return QStringLiteral(R"([{"insert":"已知 a>0，求 a 的取值范围。\n"}])");
}

// A problem node as the server sends it, with one saved problem: its content `contentJson` (a
// Delta's JSON text) by the author `authUserId`, the problem named when a name is given.
inline std::shared_ptr<protocol::ServerNode>
savedProblemNode(const QUuid &nodeId, const char *title, const QUuid &contentId,
                 const QUuid &authUserId, const QString &contentJson,
                 const std::optional<QString> &problemName = QStringLiteral("例题"),
                 QList<QUuid> children = {}) {
    auto node = serverNode(nodeId, title, std::move(children));
    node->kind = protocol::ServerNodeKind::problem;
    auto problem = std::make_shared<protocol::Problem>();
    if (problemName)
        problem->name = *problemName;
    problem->contentId = contentId;
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->id = contentId;
    problem->content->content = contentJson;
    problem->content->authUserId = authUserId;
    node->problems = {problem};
    return node;
}

// A logical step of the main line, keyed `stepKey`, whose derivation reads "第 N 步推导",
// appended to `flow` after its last segment (an edge from it), or as its first.
inline void appendChainedStep(protocol::SolutionFlow &flow, const QString &stepKey, int n) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = QUuid::createUuid();
    segment->type = protocol::SolutionSegmentType::logical;
    segment->role = protocol::SolutionSegmentRole::main;
    segment->stepKey = stepKey;
    segment->derivationDelta = QStringLiteral(R"([{"insert":"第 %1 步推导\n"}])").arg(n);
    if (!flow.segments.isEmpty()) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = flow.segments.last()->id;
        edge->toSegmentId = segment->id;
        edge->edgeType = protocol::SolutionSegmentEdgeType::next;
        flow.edges.append(edge);
    }
    flow.segments.append(segment);
}

// The author's dashboard without seats, consumption or activity.
inline void replyEmptyDashboardStats(test_support::FakeServer &server) {
    protocol::AuthorDashboardStats stats;
    stats.seatStats = std::make_shared<protocol::SeatUsageStats>();
    stats.consumptionStats = std::make_shared<protocol::ConsumptionOverview>();
    stats.activityStats = std::make_shared<protocol::StudentActivityOverview>();
    server.replyAlways("authorAnalytics", "getDashboardStats", {.body = jsonText(stats.toJson())});
}

// Product `id`, published from spectrum `spectrumId` at its first version, both named `name`.
inline std::shared_ptr<protocol::SpectrumProduct> productRecord(std::int64_t id,
                                                                std::int64_t spectrumId,
                                                                const QString &name,
                                                                protocol::ModerationStatus status) {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = spectrumId;
    spectrum->spectrumName = name;
    spectrum->spectrumVersion = 1;
    auto product = std::make_shared<protocol::SpectrumProduct>();
    product->id = id;
    product->spectrumId = spectrumId;
    product->name = name;
    product->moderationStatus = status;
    product->spectrum = spectrum;
    return product;
}

// The data tab of an author who has these products and nothing else: no spectrums, no learning
// copies, an empty dashboard.
inline void replyProductsAlone(test_support::FakeServer &server,
                               QList<std::shared_ptr<protocol::SpectrumProduct>> products) {
    server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
    server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
    replyEmptyDashboardStats(server);
    protocol::SpectrumProducts list;
    list.spectrumProducts = std::move(products);
    server.replyAlways("spectrumProduct", "getOnesProducts", {.body = jsonText(list.toJson())});
}

// The author's points history as the server lists it: `count` records of the kind, the nth
// charging 5 × n points of a balance of 100, all at `time`, each with the remark when one is
// given.
inline QByteArray balanceHistoryJson(int count, protocol::BalanceTransactionType type,
                                     const protocol::Timestamp &time,
                                     const std::optional<QString> &note = std::nullopt) {
    protocol::Json history = protocol::Json::array();
    for (int id = 1; id <= count; ++id) {
        protocol::BalanceTransaction record;
        record.id = id;
        record.transactionType = type;
        record.amount = -5 * id;
        record.balanceAfter = 100 - 5 * id;
        record.timestamp = time;
        record.note = note;
        history.push_back(record.toJson());
    }
    return jsonText(history);
}

// A home with nothing waiting: no spectrums, friend requests, access requests or notices.
inline void replyQuietHome(test_support::FakeServer &server) {
    server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
    server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
    server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
    server.replyAlways("notification", "getNotifications", {.body = "[]"});
}

// A friend request from `from` to `to` saying "一起学习吧", as the server answers its sending.
inline std::shared_ptr<protocol::FriendRequest>
friendRequestRecord(std::int64_t id, const QUuid &from, const QUuid &to) {
    auto request = std::make_shared<protocol::FriendRequest>();
    request->id = id;
    request->sendById = from;
    request->sendToId = to;
    request->message = QStringLiteral("一起学习吧");
    request->foundTime = protocol::Timestamp::fromMillisecondsSinceEpoch(1'767'000'000'000);
    return request;
}

// A friend request from the user `from`, named `name`, to `to`, as the server lists it.
inline std::shared_ptr<protocol::FriendRequest>
namedFriendRequest(std::int64_t id, const QUuid &from, const QUuid &to, const QString &name) {
    auto request = friendRequestRecord(id, from, to);
    auto sender = std::make_shared<protocol::User>();
    sender->id = from;
    auto profile = std::make_shared<protocol::SignInUserProfile>();
    profile->authUserId = from;
    profile->userName = name;
    sender->userProfile = profile;
    request->sendBy = sender;
    return request;
}

// A friend request from the user `from`, named `name`, to `to`, as the contact stream carries
// it.
inline protocol::ContactEvent friendRequestEvent(std::int64_t id, const QUuid &from,
                                                 const QUuid &to, const QString &name) {
    auto request = namedFriendRequest(id, from, to, name);
    protocol::ContactEvent event;
    event.userId = from;
    event.friendRequest = request;
    return event;
}

}  // namespace app_test
