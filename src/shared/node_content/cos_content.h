#pragma once

// Signed download URLs for a problem's or a section's stored media: every item asked at once,
// its answer written into the item.

#include <QCoro/QCoroTask>
#include <QList>
#include <QUuid>

#include <cstdint>
#include <memory>

namespace protocol {
class Client;
struct CosIndex;
}  // namespace protocol

namespace node_content {

using CosIndexList = QList<std::shared_ptr<protocol::CosIndex>>;

// Changes the given items in place and hands back the same list. When a request fails, the
// first failure is thrown once every request has ended.
QCoro::Task<CosIndexList> getCosContent(std::shared_ptr<protocol::Client> client,
                                        CosIndexList cosIndexes, QUuid problemContentId,
                                        std::int64_t spectrumId);
QCoro::Task<CosIndexList> getSectionCosContent(std::shared_ptr<protocol::Client> client,
                                               CosIndexList cosIndexes, QUuid nodeId,
                                               std::int64_t spectrumId);

}  // namespace node_content
