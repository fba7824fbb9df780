/*
 * Decides before start-up whether a window can open, from environment variables first and the
 * command line second. The first sign of a display or a chosen platform ends the search with no
 * message.
 */
#include "app/display_check.h"

#include <QtGlobal>

#include <cstring>

namespace app {

std::optional<QString>
missingDisplayMessage(int argc, const char *const *argv,
                      const std::function<QString(const char *)> &environment) {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // A variable that is set but empty counts as unset. Values are not tried out, so a wrong
    // DISPLAY still passes.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!environment(name).isEmpty())
            return std::nullopt;
    // Starts at 1 because argv[0] is the program's name.
    for (int index = 1; index < argc; ++index)
        if (std::strcmp(argv[index], "-platform") == 0 ||
            std::strcmp(argv[index], "--platform") == 0)
            return std::nullopt;
    return QStringLiteral(
        "spectrum-client: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); start it "
        "in a desktop session, or under a virtual one: xvfb-run spectrum-client");
#else
    // Other systems need no such check; the macros silence unused-parameter warnings.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    Q_UNUSED(environment);
    return std::nullopt;
#endif
}

std::optional<QString> missingDisplayMessage(int argc, const char *const *argv) {
    return missingDisplayMessage(argc, argv,
                                 [](const char *name) { return qEnvironmentVariable(name); });
}

}  // namespace app
