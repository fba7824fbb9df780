/*
 * Answers the calls of an editing client and of a viewer from one spectrum in memory, through the
 * scripts of a FakeServer. What the calls share lives in a Store that the reply functions keep
 * alive. An opening puts the contents, kept by id, back into copies of the nodes; a sync gives
 * changed contents new ids, points nodes to them and raises the version. Publishing copies the
 * spectrum as it is at that moment, and the viewer calls read that copy. Stored objects are
 * replaced by changed copies rather than edited, so earlier results keep their values.
 */
#include "support/fake_spectrum_server.h"

#include "protocol/features/learning/learning.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/values/json.h"
#include "protocol/values/value_codec.h"
#include "support/widget_test_helpers.h"

namespace app_test {

using test_support::FakeServer;

// The problems in editSpectrum carry no contents; these sit in a map of their own, where replaced
// versions stay under their old ids.
struct FakeSpectrumServer::Store {
    std::shared_ptr<protocol::EditSpectrum> editSpectrum;
    QHash<QUuid, std::shared_ptr<protocol::ProblemContent>> contents;
    // Raised by each sync and by syncedElsewhere, and written into the spectrum when it is shown.
    std::int64_t version = 1;
    FlowScopes flowScopes = FlowScopes::asSent;
    bool textsInOpenings = true;
    CallWatcher watcher;
    // The snapshots as parsed from the requests. sync() copies what it changes, so they stay as
    // the client sent them.
    std::vector<std::shared_ptr<protocol::EditSpectrumSnapshot>> snapshots;

    // The nodes kept without their problems' contents, the contents kept by id.
    QList<std::shared_ptr<protocol::ServerNode>>
    keepContentsApart(const QList<std::shared_ptr<protocol::ServerNode>> &nodes) {
        QList<std::shared_ptr<protocol::ServerNode>> kept;
        for (const auto &node : nodes) {
            auto copy = std::make_shared<protocol::ServerNode>(*node);
            copy->problems.clear();
            for (const auto &problem : node->problems) {
                // A copy, because the problem belongs to the caller's spectrum and must keep its
                // content there.
                auto bare = std::make_shared<protocol::Problem>(*problem);
                // The first content seen for an id is the one kept.
                if (problem->contentId && problem->content &&
                    !contents.contains(*problem->contentId))
                    contents.insert(*problem->contentId, problem->content);
                bare->content = nullptr;
                copy->problems.append(bare);
            }
            kept.append(copy);
        }
        return kept;
    }

    // What an opening answers: all that is held, the texts put back unless they go apart.
    std::shared_ptr<protocol::EditSpectrum> opened() const { return held(textsInOpenings); }

    // Builds new node and problem objects at each call, while the contents are shared pointers
    // into the store. An id with no stored content gives a null content. editSpectrum must have a
    // spectrum.
    std::shared_ptr<protocol::EditSpectrum> held(bool withTexts = true) const {
        auto shown = std::make_shared<protocol::EditSpectrum>(*editSpectrum);
        auto spectrum = std::make_shared<protocol::Spectrum>(*editSpectrum->spectrum);
        // A sync raises version but leaves the number inside the stored spectrum alone, so the
        // current one is written here.
        spectrum->spectrumVersion = version;
        spectrum->nodes.clear();
        for (const auto &node : editSpectrum->spectrum->nodes) {
            auto copy = std::make_shared<protocol::ServerNode>(*node);
            copy->problems.clear();
            for (const auto &problem : node->problems) {
                auto full = std::make_shared<protocol::Problem>(*problem);
                if (problem->contentId && withTexts)
                    full->content = contents.value(*problem->contentId);
                copy->problems.append(full);
            }
            spectrum->nodes.append(copy);
        }
        shown->spectrum = spectrum;
        return shown;
    }

    static std::shared_ptr<protocol::ProblemIdLink> link(const QString &from, const QUuid &to) {
        auto made = std::make_shared<protocol::ProblemIdLink>();
        made->tempId = from;
        made->problemId = to;
        return made;
    }

    // Every flow block of the texts the nodes hold names the new id of a replaced one: in the
    // contents they point at (stored ones too, in place) and in the section bodies. A plain
    // replacement of the id's text, as the ids are UUIDs, and not the client's own code.
    void rewriteBlocks(QList<std::shared_ptr<protocol::ServerNode>> &nodes,
                       const QHash<QString, QUuid> &fresh) {
        if (fresh.isEmpty())
            return;
        const auto rewritten = [&](QString text) {
            // Replacing an empty string would insert the id throughout the text, hence the check
            // on the key. Letter case is ignored, so an id written in capitals is found too.
            for (auto at = fresh.cbegin(); at != fresh.cend(); ++at)
                if (!at.key().isEmpty())
                    text.replace(at.key(), at.value().toString(QUuid::WithoutBraces),
                                 Qt::CaseInsensitive);
            return text;
        };
        for (auto &node : nodes) {
            if (node->introBody)
                node->introBody = rewritten(*node->introBody);
            for (const auto &problem : node->problems) {
                if (!problem->contentId || !contents.contains(*problem->contentId))
                    continue;
                // A reference into the map: the assignment below puts the new text under the same
                // id, without a new version or mapping.
                auto &stored = contents[*problem->contentId];
                const QString content = rewritten(stored->content);
                const QString answer = rewritten(stored->answer);
                if (content == stored->content && answer == stored->answer)
                    continue;
                // A new object takes the place of the old one, since a published copy may share
                // the old pointer and must keep its text.
                stored = std::make_shared<protocol::ProblemContent>(*stored);
                stored->content = content;
                stored->answer = answer;
            }
        }
    }

    // Applies a snapshot in an order that matters: contents first, to learn which ids change, then
    // the nodes that take the new ids, then the texts and flows that name them. The snapshot's
    // nodes replace the whole list, so a node missing from it is gone. Contents are taken from
    // newProblemContents alone, not from the problems inside the nodes.
    protocol::SyncResult sync(const protocol::EditSpectrumSnapshot &snapshot) {
        protocol::SyncResult result;
        QHash<QString, QUuid> fresh;  // temporary or replaced id → the id now given
        for (const auto &content : snapshot.newProblemContents) {
            auto stored = std::make_shared<protocol::ProblemContent>(*content);
            stored->tempId = std::nullopt;
            const QUuid id = protocol::newUuidV4();
            QString replaced;
            // A held content A with text "x", sent again with text "y", is stored under a new id
            // B, and versionMappings links A to B; A stays stored with "x". An id that is not held
            // falls through to the temporary id.
            if (content->id && contents.contains(*content->id)) {
                const auto &before = contents.value(*content->id);
                // The comparison is with the stored text, in which ids may have been rewritten
                // since the client sent it. A client that sends the old ids again therefore makes
                // a new version.
                if (before->content == content->content && before->answer == content->answer)
                    continue;  // unchanged: no new version
                const QString old = content->id->toString(QUuid::WithoutBraces);
                result.versionMappings.append(link(old, id));
                replaced = old;
            } else if (content->tempId && !content->tempId->isEmpty()) {
                // A first save: the temporary id is linked to the new one, and there is no earlier
                // version to name.
                result.problemMappings.append(link(*content->tempId, id));
                replaced = *content->tempId;
            } else {
                continue;
            }
            // Both cases that get here leave a non-empty key, so the empty key a problem may have
            // below finds nothing.
            fresh.insert(replaced, id);
            stored->id = id;
            // In this mode a content gets its new id only in its own text; other contents and the
            // section bodies go on naming the old one.
            if (flowScopes == FlowScopes::followIdsAndOwnBlocks) {
                const QString now = id.toString(QUuid::WithoutBraces);
                stored->content.replace(replaced, now, Qt::CaseInsensitive);
                stored->answer.replace(replaced, now, Qt::CaseInsensitive);
            }
            contents.insert(id, stored);
        }
        QList<std::shared_ptr<protocol::ServerNode>> nodes;
        for (const auto &node : snapshot.nodes) {
            auto copy = std::make_shared<protocol::ServerNode>(*node);
            copy->problems.clear();
            for (const auto &problem : node->problems) {
                auto kept = std::make_shared<protocol::Problem>(*problem);
                // Has to be the same text that went into fresh: the content's id without braces,
                // or the temporary id while there is no other.
                const QString key =
                    problem->contentId ? problem->contentId->toString(QUuid::WithoutBraces)
                    : problem->content ? problem->content->tempId.value_or(QString())
                                       : QString();
                // With A replaced by B, contentId becomes B and previousContentId becomes A. On a
                // first save there is no A, so previousContentId stays as sent.
                if (fresh.contains(key)) {
                    if (problem->contentId)
                        kept->previousContentId = problem->contentId;
                    kept->contentId = fresh.value(key);
                }
                // The text lives in contents, and held() puts it back through contentId.
                kept->content = nullptr;
                kept->needUpdate = false;
                copy->problems.append(kept);
            }
            nodes.append(copy);
        }
        // Comes after the loop because it finds the contents through contentId, which by now is
        // the new one.
        if (flowScopes == FlowScopes::followIdsAndBlocks)
            rewriteBlocks(nodes, fresh);
        // A snapshot without flows leaves an empty list, not the flows held before.
        auto flows =
            snapshot.solutionFlows.value_or(QList<std::shared_ptr<protocol::SolutionFlow>>{});
        // Under asSent a flow goes on naming the id the client sent, even if that content has just
        // been replaced.
        if (flowScopes != FlowScopes::asSent)
            for (auto &flow : flows)
                if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem &&
                    fresh.contains(flow->scopeRefId)) {
                    // The flow is still shared with the recorded snapshot, so a copy takes the new
                    // id.
                    flow = std::make_shared<protocol::SolutionFlow>(*flow);
                    flow->scopeRefId = fresh.value(flow->scopeRefId).toString(QUuid::WithoutBraces);
                }
        // Starts from the held spectrum, so what is not assigned below, such as spectrumName,
        // stays.
        auto spectrum = std::make_shared<protocol::Spectrum>(*editSpectrum->spectrum);
        spectrum->nodes = nodes;
        spectrum->rootNodeOrder = snapshot.rootNodeOrder;
        spectrum->solutionFlows = flows;
        editSpectrum = std::make_shared<protocol::EditSpectrum>(*editSpectrum);
        editSpectrum->spectrum = spectrum;
        editSpectrum->pastedNodes = snapshot.pastedNodes;
        editSpectrum->removedNodes = snapshot.removedNodes;
        editSpectrum->problemContentNodeRef = snapshot.problemContentNodeRef;
        // Goes up at every sync, even when no content changed.
        ++version;
        result.spectrumVersion = version;
        // The flows go back as stored, which shows the client the ids they now name.
        result.solutionFlows = flows;
        result.violationMarkers = QList<std::shared_ptr<protocol::ViolationMarker>>{};
        return result;
    }
};

// Splits the initial spectrum into bare nodes and contents, then registers the replies. A spectrum
// without a version starts at 1. Scripting one of these methods on the server afterwards takes the
// place of the reply set here.
FakeSpectrumServer::FakeSpectrumServer(FakeServer &server, const protocol::EditSpectrum &initial,
                                       FlowScopes flowScopes)
    : store_(std::make_shared<Store>()) {
    store_->flowScopes = flowScopes;
    store_->editSpectrum = std::make_shared<protocol::EditSpectrum>(initial);
    if (initial.spectrum) {
        auto spectrum = std::make_shared<protocol::Spectrum>(*initial.spectrum);
        spectrum->nodes = store_->keepContentsApart(initial.spectrum->nodes);
        store_->editSpectrum->spectrum = spectrum;
        store_->version = initial.spectrum->spectrumVersion.value_or(1);
    }
    // The replies hold the store, not this object: a call may come while the test ends.
    const std::shared_ptr<Store> store = store_;
    // Wraps a reply so that the watcher can fail the call at two points. Refused at received, the
    // connection drops and nothing has changed. Refused at taken, the client gets a 500 although
    // the work is done: a sync has then already raised the version.
    const auto answer = [store](const QString &method, auto reply) {
        return [store, method, reply](const FakeServer::Request &request) {
            if (store->watcher && !store->watcher(method, Moment::received))
                return FakeServer::Reply{.drop = true};
            FakeServer::Reply made = reply(request);
            if (store->watcher && !store->watcher(method, Moment::taken))
                return FakeServer::Reply{.status = 500, .body = "Internal Server Error"};
            return made;
        };
    };
    server.replyWith("spectrum", "getEditSpectrumVersion",
                     answer("getEditSpectrumVersion", [store](const FakeServer::Request &) {
                         return FakeServer::Reply{
                             .body = QByteArray::number(qlonglong(store->version))};
                     }));
    server.replyWith("spectrum", "findEditSpectrumNodes",
                     answer("findEditSpectrumNodes", [store](const FakeServer::Request &) {
                         return FakeServer::Reply{.body = jsonText(store->opened()->toJson())};
                     }));
    // Registered without the wrapper, so the watcher does not hear of this call.
    server.replyWith(
        "problem", "getOwnedProblemContents", [store](const FakeServer::Request &request) {
            const protocol::Json body = protocol::parseJson(request.body.toStdString());
            protocol::Json filled = protocol::Json::array();
            for (const auto &item : body.at("problems")) {
                auto problem = protocol::Problem::fromJson(item);
                // The store's content replaces whatever the request carried, and an unknown id
                // gives null. A problem without an id keeps what it was sent with.
                if (problem->contentId)
                    problem->content = store->contents.value(*problem->contentId);
                filled.push_back(problem->toJson());
            }
            return FakeServer::Reply{.body = jsonText(filled)};
        });
    server.replyWith(
        "node", "sync", answer("sync", [store](const FakeServer::Request &request) {
            const protocol::Json body = protocol::parseJson(request.body.toStdString());
            auto snapshot = protocol::EditSpectrumSnapshot::fromJson(body.at("snapshot"));
            // Recorded before the sync runs, so it is there even when the watcher then turns the
            // answer into a 500.
            store->snapshots.push_back(snapshot);
            return FakeServer::Reply{.body = jsonText(store->sync(*snapshot).toJson())};
        }));
}

namespace {

// The problem flow the first flow block of a text names; null when it names none held.
std::shared_ptr<protocol::SolutionFlow>
flowNamedIn(const QString &deltaText, const QList<std::shared_ptr<protocol::SolutionFlow>> &flows) {
    // The block sits several layers deep: an operation's insert holds "custom", a string of JSON
    // whose "solution_flow" is again a string of JSON, and that one carries scopeRefId. Each
    // string needs a parse of its own.
    const protocol::Json ops = protocol::parseJson(deltaText.toStdString());
    if (!ops.is_array())
        return nullptr;
    for (const auto &op : ops) {
        const auto insert = op.find("insert");
        // Plain text is inserted as a string, not an object, and is passed over.
        if (insert == op.end() || !insert->is_object() || !insert->contains("custom"))
            continue;
        const protocol::Json inner = protocol::parseJson(insert->at("custom").get<std::string>());
        if (!inner.is_object() || !inner.contains("solution_flow"))
            continue;
        const protocol::Json block =
            protocol::parseJson(inner.at("solution_flow").get<std::string>());
        const QString ref = QString::fromStdString(block.value("scopeRefId", std::string()));
        for (const auto &flow : flows)
            if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem &&
                flow->scopeRefId.compare(ref, Qt::CaseInsensitive) == 0)
                return flow;
        // The first flow block decides: when no problem flow matches it, later blocks are not
        // tried.
        return nullptr;
    }
    return nullptr;
}

}  // namespace

// Adds the product and viewer replies. They share one published product, which is null until
// publishProduct is called, so the replies that read it handle that state too. Publishing again
// replaces the product under the same ids.
void FakeSpectrumServer::servePublishing(FakeServer &server, std::int64_t productId) {
    struct Published {
        std::shared_ptr<protocol::SpectrumProduct> product;
    };
    const auto published = std::make_shared<Published>();
    const std::shared_ptr<Store> store = store_;
    // For productId 5 the published spectrum has the id 905, and the access entry below has the id
    // 1905.
    const std::int64_t copyId = 900 + productId;
    // Finds the first problem node with at least one problem. It searches at each call, so a new
    // publication is seen at once.
    const auto problemNode = [published]() -> std::shared_ptr<protocol::ServerNode> {
        if (!published->product)
            return nullptr;
        for (const auto &node : published->product->spectrum->nodes)
            if (node->kind == protocol::ServerNodeKind::problem && !node->problems.isEmpty())
                return node;
        return nullptr;
    };
    // Null without such a node, and also when its first problem has no stored content.
    const auto contentOf = [problemNode]() -> std::shared_ptr<protocol::ProblemContent> {
        const auto node = problemNode();
        return node ? node->problems.first()->content : nullptr;
    };
    server.replyWith("spectrumProduct", "publishProduct",
                     [store, published, productId, copyId](const FakeServer::Request &) {
                         // held() runs with its default, so the texts are in the copy even after
                         // leaveTextsOutOfOpenings. Later syncs swap objects in the store and
                         // leave this copy alone.
                         auto spectrum =
                             std::make_shared<protocol::Spectrum>(*store->held()->spectrum);
                         spectrum->id = copyId;
                         auto product = std::make_shared<protocol::SpectrumProduct>();
                         product->id = productId;
                         product->spectrumId = copyId;
                         product->sourceSpectrumId = store->editSpectrum->spectrumId;
                         product->name = spectrum->spectrumName;
                         product->spectrum = spectrum;
                         published->product = product;
                         protocol::PublishResult result;
                         result.success = true;
                         result.spectrumProduct = product;
                         return FakeServer::Reply{.body = jsonText(result.toJson())};
                     });
    server.replyWith(
        "spectrumProduct", "getOnesProducts", [published](const FakeServer::Request &) {
            protocol::SpectrumProducts products;
            if (published->product) {
                // The product and its spectrum are both copied, because nodes and flows are taken
                // off the listing alone; the other calls still need them in the published product.
                auto listed = std::make_shared<protocol::SpectrumProduct>(*published->product);
                auto summary = std::make_shared<protocol::Spectrum>(*listed->spectrum);
                summary->nodes.clear();
                summary->solutionFlows = std::nullopt;
                listed->spectrum = summary;
                products.spectrumProducts = {listed};
            }
            return FakeServer::Reply{.body = jsonText(products.toJson())};
        });
    server.replyWith(
        "spectrumProduct", "findProductSpectrumNodes", [published](const FakeServer::Request &) {
            return FakeServer::Reply{.body = published->product
                                                 ? jsonText(published->product->toJson())
                                                 : QByteArray("null")};
        });
    server.replyWith(
        "problem", "getProductProblemContents", [published](const FakeServer::Request &request) {
            const protocol::Json body = protocol::parseJson(request.body.toStdString());
            // Built from the published copy and not from the store, so a text synced after the
            // publication does not show here.
            QHash<QUuid, std::shared_ptr<protocol::ProblemContent>> frozen;
            if (published->product)
                for (const auto &node : published->product->spectrum->nodes)
                    for (const auto &problem : node->problems)
                        if (problem->contentId && problem->content)
                            frozen.insert(*problem->contentId, problem->content);
            protocol::Json filled = protocol::Json::array();
            for (const auto &item : body.at("problems")) {
                auto problem = protocol::Problem::fromJson(item);
                if (problem->contentId)
                    problem->content = frozen.value(*problem->contentId);
                filled.push_back(problem->toJson());
            }
            return FakeServer::Reply{.body = jsonText(filled)};
        });

    server.replyWith("viewerAccess", "getAccesses",
                     [published, copyId](const FakeServer::Request &) {
                         protocol::Json list = protocol::Json::array();
                         if (published->product) {
                             protocol::LearningSpectrum copy;
                             copy.id = copyId + 1000;
                             copy.spectrumId = copyId;
                             copy.spectrum = published->product->spectrum;
                             list.push_back(copy.toJson());
                         }
                         return FakeServer::Reply{.body = jsonText(list)};
                     });
    server.replyWith("viewerLearning", "getLearningSpectrumTokenized",
                     [problemNode](const FakeServer::Request &) {
                         const auto node = problemNode();
                         if (!node)
                             return FakeServer::Reply{.body = "null"};
                         auto shown = std::make_shared<protocol::ViewerNodeView>();
                         shown->nodeToken =
                             QStringLiteral("node:") + node->id.toString(QUuid::WithoutBraces);
                         shown->title = node->title;
                         // A Delta of a single newline, which is an empty text.
                         shown->contentDelta = QStringLiteral(R"([{"insert":"\n"}])");
                         shown->problemTokens = {QStringLiteral("problem:0")};
                         protocol::ViewerLearningResponse reply;
                         reply.currentNode = shown;
                         reply.credits = 10;
                         return FakeServer::Reply{.body = jsonText(reply.toJson())};
                     });
    server.replyWith("viewerProblem", "getProblemByToken",
                     [contentOf](const FakeServer::Request &) {
                         // The token in the request is not read: the answer is the first problem's
                         // content, with empty texts when there is none.
                         const auto content = contentOf();
                         protocol::ViewerProblemContent shown;
                         shown.problemToken = QStringLiteral("problem:0");
                         shown.contentDelta = content ? content->content : QString();
                         shown.finalAnswerDelta = content ? content->answer : QString();
                         shown.hasDetailedAnswer = true;
                         return FakeServer::Reply{.body = jsonText(shown.toJson())};
                     });
    server.replyWith(
        "viewerProblem", "showAnswer", [published, contentOf](const FakeServer::Request &) {
            const auto content = contentOf();
            protocol::ShowAnswerResponse reply;
            // A content can only come from a published product, so product is not null here. The
            // flow is found through the first flow block in the text; if that names an id no
            // problem flow has, answerFlow is null.
            if (content && published->product->spectrum->solutionFlows)
                reply.answerFlow =
                    flowNamedIn(content->content, *published->product->spectrum->solutionFlows);
            // The same number as in the node view, so showing an answer costs no credits here.
            reply.remainingCredits = 10;
            return FakeServer::Reply{.body = jsonText(reply.toJson())};
        });
    // Accepts each draft with the same version and keeps nothing of it.
    server.replyWith("viewerLearning", "saveNodeEvaluationDraft", [](const FakeServer::Request &) {
        protocol::SaveNodeEvaluationDraftResponse reply;
        reply.accepted = true;
        reply.draftVersion = 1;
        return FakeServer::Reply{.body = jsonText(reply.toJson())};
    });
}

void FakeSpectrumServer::leaveTextsOutOfOpenings() {
    // The flag is read at each opening, so it also acts on a server already in use.
    // getOwnedProblemContents still gives the texts.
    store_->textsInOpenings = false;
}

void FakeSpectrumServer::watchCalls(CallWatcher watcher) {
    // Takes effect from the next call, since the replies read the watcher from the store. An empty
    // function ends the watching.
    store_->watcher = std::move(watcher);
}

std::int64_t FakeSpectrumServer::version() const {
    return store_->version;
}

void FakeSpectrumServer::syncedElsewhere() {
    // Only the number moves and the spectrum stays the same, which is enough for a client that
    // compares versions to see a newer one.
    ++store_->version;
}

const std::vector<std::shared_ptr<protocol::EditSpectrumSnapshot>> &
FakeSpectrumServer::snapshots() const {
    // A reference into the store, so a list already fetched grows with later syncs.
    return store_->snapshots;
}

const QHash<QUuid, std::shared_ptr<protocol::ProblemContent>> &
FakeSpectrumServer::contents() const {
    // Includes replaced versions, since a sync adds under new ids and removes none.
    return store_->contents;
}

std::shared_ptr<protocol::EditSpectrum> FakeSpectrumServer::opened() const {
    // Gives what an opening would send now, without a call the watcher could see or refuse.
    return store_->opened();
}

}  // namespace app_test
