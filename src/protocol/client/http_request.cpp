/*
 * Builds a request that carries its own manual redirect policy, which takes precedence over the
 * network access manager's default.
 */
#include "protocol/client/http_request.h"

#include <QNetworkRequest>
#include <QUrl>

namespace protocol {

QNetworkRequest httpRequest(const QUrl &url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

}  // namespace protocol
