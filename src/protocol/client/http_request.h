#pragma once

// Every HTTP request we make is built here, so that none of them follows a redirect.

class QNetworkRequest;
class QUrl;

namespace protocol {

// A request to `url` that never follows a redirect. Qt would send the body and the
// "authorization" header again to whatever address a 307 or 308 names, and a 302 as a GET with
// the header; here a redirect ends the request with its own status, as any reply but 200 does.
QNetworkRequest httpRequest(const QUrl &url);

}  // namespace protocol
