#pragma once

// The learner's records as a fake server sends them: learning copies, products found and
// access requests, one-line builders and their JSON lists.

#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/serializer/protocol.h"
#include "widget_test_helpers.h"

#include <QUuid>

#include <optional>

namespace learning_records {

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

template <class T>
QByteArray listJson(const QList<std::shared_ptr<T>> &items) {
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

inline protocol::ContactEvent
accessEvent(std::shared_ptr<protocol::SpectrumAccessRequest> request,
            std::shared_ptr<protocol::SpectrumAccessRequest> review = {}) {
    protocol::ContactEvent event;
    event.userId = QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000007}"));
    event.accessRequest = std::move(request);
    event.accessRequestReview = std::move(review);
    return event;
}

}  // namespace learning_records
