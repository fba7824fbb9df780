/*
 * Names the running platform: the short name is fixed at build time on the three known systems,
 * while the version text is asked of Qt at run time.
 */
#include "services/core/operating_system.h"

#include <QSysInfo>

namespace app {

QString operatingSystemName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::productType();
#endif
}

QString operatingSystemVersion() {
    // Has the form "product name (kernel type kernel version)".
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + u' ' +
           QSysInfo::kernelVersion() + u')';
}

}  // namespace app
