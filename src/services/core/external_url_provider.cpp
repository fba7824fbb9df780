/*
 * Hands the address to the desktop through Qt and returns its answer.
 */
#include "services/core/external_url_provider.h"

#include <QDesktopServices>

namespace app {

ExternalUrlOpener systemUrlOpener() {
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

}  // namespace app
