/*
 * Requests a signed URL for each item of a media list and writes the answers into those items. The
 * two public functions differ in the client call and the id they pass; both start their requests
 * in a loop and hand them to writeAnswers. That helper relies on requests and items having the
 * same order and length, as the answer at position 2 goes into item 2.
 */
#include "shared/node_content/cos_content.h"

#include "protocol/client/client.h"
#include "protocol/features/storage/storage.h"

#include <exception>
#include <vector>

namespace node_content {

namespace {

using UrlTask = QCoro::Task<std::optional<QString>>;

// The tasks run from their creation; awaiting them in turn lets every one end before a
// failure is passed on.
QCoro::Task<CosIndexList> writeAnswers(CosIndexList cosIndexes, std::vector<UrlTask> requests) {
    // Held until the loop is over, because rethrowing inside it would leave later requests
    // unawaited. If requests 1 and 3 of four fail, items 0 and 2 still get their URLs and the
    // error of request 1 is thrown.
    std::exception_ptr firstFailure;
    for (std::size_t position = 0; position < requests.size(); ++position) {
        try {
            std::optional<QString> url = co_await std::move(requests[position]);
            // The list is this coroutine's own copy, but its items are shared pointers, so the
            // caller's items change.
            cosIndexes[static_cast<qsizetype>(position)]->stringUrl = std::move(url);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    CosIndexList signedItems = cosIndexes;
    co_return signedItems;
}

}  // namespace

QCoro::Task<CosIndexList> getCosContent(std::shared_ptr<protocol::Client> client,
                                        CosIndexList cosIndexes, QUuid problemContentId,
                                        std::int64_t spectrumId) {
    std::vector<UrlTask> requests;
    requests.reserve(static_cast<std::size_t>(cosIndexes.size()));
    for (const auto &item : cosIndexes)
        requests.push_back(client->cos.getSpectrumContentSignedUrl(spectrumId, problemContentId,
                                                                   item->stringUuidKey));
    auto writing = writeAnswers(cosIndexes, std::move(requests));
    CosIndexList result = co_await std::move(writing);
    co_return result;
}

QCoro::Task<CosIndexList> getSectionCosContent(std::shared_ptr<protocol::Client> client,
                                               CosIndexList cosIndexes, QUuid nodeId,
                                               std::int64_t spectrumId) {
    std::vector<UrlTask> requests;
    requests.reserve(static_cast<std::size_t>(cosIndexes.size()));
    for (const auto &item : cosIndexes)
        requests.push_back(
            client->cos.getSectionContentSignedUrl(spectrumId, nodeId, item->stringUuidKey));
    auto writing = writeAnswers(cosIndexes, std::move(requests));
    CosIndexList result = co_await std::move(writing);
    co_return result;
}

}  // namespace node_content
