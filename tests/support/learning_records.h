/*
 * Builds protocol records with fixed or derived filler values, so a test spells out only the
 * fields it cares about, and turns them into JSON bytes. Small builders feed larger ones: a node
 * goes into a learning or advance reply, a flow into an answer or review reply, an access request
 * into a contact event. The replies keep the shared pointer they are handed instead of copying the
 * record, so a later change to that record shows in the reply until it is serialized. Serializing
 * comes last, through recordJson, listJson or eventEnvelope; a refusal is written directly as
 * text. No state is kept between calls.
 */
#pragma once

// The learner's records as a fake server sends them: learning copies, products found and
// access requests, the learning page's nodes, problems and replies; one-line builders and their
// JSON lists.

#include "protocol/client/client.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/serializer/protocol.h"
#include "widget_test_helpers.h"

#include <QUuid>

#include <optional>

namespace learning_records {

// The nested spectrum is attached only when a name is given; without one the copy carries just the
// spectrum's id. When present, the nested record repeats the same spectrumId, so the two agree.
inline std::shared_ptr<protocol::LearningSpectrum>
learningCopy(std::optional<std::int64_t> id, std::int64_t spectrumId, const QString &name = {}) {
    auto copy = std::make_shared<protocol::LearningSpectrum>();
    copy->id = id;
    copy->spectrumId = spectrumId;
    if (!name.isEmpty()) {
        auto spectrum = std::make_shared<protocol::Spectrum>();
        spectrum->id = spectrumId;
        spectrum->spectrumName = name;
        copy->spectrum = spectrum;
    }
    return copy;
}

inline std::shared_ptr<protocol::SpectrumProductSearchResult>
product(std::optional<std::int64_t> productId, std::optional<std::int64_t> spectrumId,
        const QString &name, const QString &description = {}) {
    auto result = std::make_shared<protocol::SpectrumProductSearchResult>();
    result->productId = productId;
    result->spectrumId = spectrumId;
    result->name = name;
    result->description = description;
    return result;
}

// Viewer and author are fixed, different ids. The viewer's, ending in 7, is also the userId
// accessEvent puts on its event, so both name the same user; change them together.
inline std::shared_ptr<protocol::SpectrumAccessRequest>
accessRequest(std::optional<std::int64_t> id, std::int64_t productId,
              protocol::AccessRequestStatus status, std::optional<QString> message = {}) {
    auto request = std::make_shared<protocol::SpectrumAccessRequest>();
    request->id = id;
    request->spectrumProductId = productId;
    request->status = status;
    request->message = std::move(message);
    request->viewerId = QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000007}"));
    request->authorId = QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000009}"));
    return request;
}

// Items are written in list order, and each one is dereferenced, so the list must hold no null
// pointers.
template <class T>
QByteArray listJson(const QList<std::shared_ptr<T>> &items) {
    // Started explicitly as an array so that an empty list is still written as an array.
    protocol::Json list = protocol::Json::array();
    for (const auto &item : items)
        list.push_back(item->toJson());
    return app_test::jsonText(list);
}

inline QByteArray recordJson(const auto &record) {
    return app_test::jsonText(record->toJson());
}

// The envelope of one contact event on the socialize stream.
inline QByteArray eventEnvelope(const protocol::ContactEvent &event) {
    return app_test::jsonText(protocol::Protocol::instance().wrapInEnvelope(event));
}

// The request and its review travel in separate fields. The review is left null by default, and a
// test about a review can pass a null request.
inline protocol::ContactEvent
accessEvent(std::shared_ptr<protocol::SpectrumAccessRequest> request,
            std::shared_ptr<protocol::SpectrumAccessRequest> review = {}) {
    protocol::ContactEvent event;
    event.userId = QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000007}"));
    event.accessRequest = std::move(request);
    event.accessRequestReview = std::move(review);
    return event;
}

// ---- The learning page --------------------------------------------------------------------------

inline std::shared_ptr<protocol::ViewerNodeView> problemNode(const QString &token,
                                                             QList<QString> problemTokens) {
    auto node = std::make_shared<protocol::ViewerNodeView>();
    node->nodeToken = token;
    node->kind = protocol::ServerNodeKind::problem;
    // The title is derived from the token, so a test can tell which node is on screen: token "n2"
    // gives "节点 n2". The content is the same for every node.
    node->title = QStringLiteral("节点 ") + token;
    node->contentDelta = QStringLiteral(R"([{"insert":"内容\n"}])");
    node->problemTokens = std::move(problemTokens);
    return node;
}

// Starts from a problem node without problem tokens and changes only the kind, so title and
// content follow the same pattern as problemNode.
inline std::shared_ptr<protocol::ViewerNodeView> sectionNode(const QString &token) {
    auto node = problemNode(token, {});
    node->kind = protocol::ServerNodeKind::section;
    return node;
}

inline std::shared_ptr<protocol::ViewerLearningResponse>
learningReply(std::shared_ptr<protocol::ViewerNodeView> node, std::int64_t credits = 10,
              protocol::DegradeLevel level = protocol::DegradeLevel::normal) {
    auto reply = std::make_shared<protocol::ViewerLearningResponse>();
    reply->currentNode = std::move(node);
    reply->credits = credits;
    reply->degradeLevel = level;
    return reply;
}

inline std::shared_ptr<protocol::ViewerProblemContent> problemContent(const QString &token) {
    auto content = std::make_shared<protocol::ViewerProblemContent>();
    content->problemToken = token;
    content->contentDelta = QStringLiteral(R"([{"insert":"题目\n"}])");
    content->finalAnswerDelta = QStringLiteral(R"([{"insert":"答案\n"}])");
    content->hasDetailedAnswer = true;
    return content;
}

// The flow id is the same on every call. A test that needs to tell two flows apart has to set its
// own, as answerFlowWithSteps does.
inline std::shared_ptr<protocol::SolutionFlow> answerFlow(const QString &scopeRefId) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000f1}"));
    flow->scopeRefId = scopeRefId;
    return flow;
}

// Three main steps in a chain; the second one's derivation cites the ledger's one proposition,
// "f(x) 单调递增", after the two characters "由 " (the mark sits at offset 2).
inline std::shared_ptr<protocol::SolutionFlow>
answerFlowWithSteps(const QString &scopeRefId, const QUuid &flowId, const QUuid &propositionId) {
    auto flow = answerFlow(scopeRefId);
    flow->id = flowId;
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    for (int i = 0; i < 3; ++i) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->role = protocol::SolutionSegmentRole::main;
        // The doubled backslash leaves \n as an escape inside the JSON text; a real line break
        // there would make the JSON string invalid. With i = 0 the text reads "第 1 步的结论".
        segment->outputDelta = QStringLiteral("[{\"insert\":\"第 %1 步的结论\\n\"}]").arg(i + 1);
        flow->segments.append(segment);
    }
    // Runs once all segments are in the list, since it reads their ids back from there. Three
    // segments give two edges: first to second (i = 0) and second to third (i = 1).
    for (int i = 0; i + 1 < 3; ++i) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = flow->segments[i]->id;
        edge->toSegmentId = flow->segments[i + 1]->id;
        edge->edgeType = protocol::SolutionSegmentEdgeType::next;
        flow->edges.append(edge);
    }
    const QString id = propositionId.toString(QUuid::WithoutBraces);
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = propositionId;
    proposition->text = QStringLiteral("f(x) 单调递增");
    // The citation is recorded three times: the proposition lists the segment, the segment lists
    // the proposition, and the derivation embeds its id. All three must name the same pair.
    proposition->linkedSegmentIds = QList<QUuid>{flow->segments[1]->id};
    flow->segments[1]->propositionIds = QList<QUuid>{propositionId};
    // The embed's value is itself a JSON object written as a string, hence the escaped quotes,
    // which the raw literal passes through unchanged. The adjacent literals join before arg() puts
    // the id in place of %1.
    flow->segments[1]->derivationDelta =
        QStringLiteral(R"([{"insert":"由 "},{"insert":{"proposition":"{\"id\":\"%1\"}"}},)"
                       R"({"insert":" 得\n"}])")
            .arg(id);
    flow->propositionLedger = QList<std::shared_ptr<protocol::SolutionProposition>>{proposition};
    return flow;
}

// The default flow is built anew on each call, so replies don't share one. Passing a null pointer
// gives a reply without a flow.
inline std::shared_ptr<protocol::ShowAnswerResponse>
answerReply(std::int64_t consumed, std::int64_t remaining,
            std::shared_ptr<protocol::SolutionFlow> flow = answerFlow(QStringLiteral("p"))) {
    auto reply = std::make_shared<protocol::ShowAnswerResponse>();
    reply->answerFlow = std::move(flow);
    reply->creditsConsumed = consumed;
    reply->remainingCredits = remaining;
    return reply;
}

inline std::shared_ptr<protocol::SaveNodeEvaluationDraftResponse> draftReply(bool accepted) {
    auto reply = std::make_shared<protocol::SaveNodeEvaluationDraftResponse>();
    reply->accepted = accepted;
    reply->draftVersion = 1;
    return reply;
}

// The total comes before the earned credits, and both are plain integers, so swapped arguments
// still compile. Nothing is added up: earned = 5 with the default total reports 20, not 25.
inline std::shared_ptr<protocol::UnderstandResponse>
understandReply(protocol::UnderstandJumpType jump, std::optional<QString> nextNodeToken,
                std::int64_t totalCredits = 20, std::int64_t earned = 0,
                std::optional<QString> proofCompleted = std::nullopt) {
    auto reply = std::make_shared<protocol::UnderstandResponse>();
    reply->jumpType = jump;
    reply->nextNodeToken = std::move(nextNodeToken);
    reply->creditsEarned = earned;
    reply->proofCompleted = std::move(proofCompleted);
    reply->totalCredits = totalCredits;
    return reply;
}

inline std::shared_ptr<protocol::NodeAdvanceResponse>
advanceReply(protocol::NodeAdvanceJumpType jump, std::shared_ptr<protocol::ViewerNodeView> target,
             std::int64_t totalCredits = 15,
             protocol::DegradeLevel level = protocol::DegradeLevel::normal) {
    auto reply = std::make_shared<protocol::NodeAdvanceResponse>();
    reply->jumpType = jump;
    reply->targetNode = std::move(target);
    reply->totalCredits = totalCredits;
    reply->degradeLevel = level;
    return reply;
}

inline std::shared_ptr<protocol::ReviewStackItem> reviewItem(const QString &token) {
    auto item = std::make_shared<protocol::ReviewStackItem>();
    item->nodeToken = token;
    item->title = QStringLiteral("复习 ") + token;
    return item;
}

// Keeps the order of the tokens and takes the total from their number; an empty list gives an
// empty stack with total 0.
inline std::shared_ptr<protocol::ReviewStack> reviewStack(const QList<QString> &tokens) {
    auto stack = std::make_shared<protocol::ReviewStack>();
    for (const QString &token : tokens)
        stack->items.append(reviewItem(token));
    stack->totalCount = tokens.size();
    return stack;
}

// The jump type doesn't decide which other fields are filled; the caller passes the next item,
// node token or granted flow that suits it.
inline std::shared_ptr<protocol::CompleteReviewResponse>
reviewReply(protocol::ReviewJumpType jump, std::shared_ptr<protocol::ReviewStackItem> next = {},
            std::optional<QString> nextNodeToken = std::nullopt,
            std::shared_ptr<protocol::SolutionFlow> granted = {}) {
    auto reply = std::make_shared<protocol::CompleteReviewResponse>();
    reply->jumpType = jump;
    reply->nextReviewItem = std::move(next);
    reply->nextNodeToken = std::move(nextNodeToken);
    reply->wrongGrantAnswerFlow = std::move(granted);
    return reply;
}

// The server's refusal, as it answers a call it will not serve.
inline QByteArray refusalJson(const char *errorType, const char *message = "refused") {
    // The first piece is made a QByteArray so that + appends the C strings. Both arguments are
    // inserted unescaped, so they must not contain quotes, backslashes or control characters.
    return QByteArray(R"({"className":"ServerException","data":{"message":")") + message +
           R"(","errorType":")" + errorType + R"("}})";
}

}  // namespace learning_records
