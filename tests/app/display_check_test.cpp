// The program without a display: one line that says so, and exit status 1, before Qt aborts.

#include "app/display_check.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Each row passes its variables through the lookup callback and its arguments through argv, so the
// test changes nothing in the process's own environment. `missing` is true where a message is
// expected: "--verbose" alone still gives one, while "-platform offscreen" does not.
TEST(DisplayCheck, AWindowNeedsADisplayOrAChosenPlatform) {
    const struct Case {
        const char *name;
        std::map<std::string, QString> environment;
        std::vector<const char *> arguments;
        bool missing;
    } cases[] = {
        {"nothing set", {}, {}, true},
        {"an X display", {{"DISPLAY", QStringLiteral(":0")}}, {}, false},
        {"a Wayland display", {{"WAYLAND_DISPLAY", QStringLiteral("wayland-0")}}, {}, false},
        {"a platform by variable", {{"QT_QPA_PLATFORM", QStringLiteral("offscreen")}}, {}, false},
        {"a platform by argument", {}, {"-platform", "offscreen"}, false},
        {"other arguments only", {}, {"--verbose"}, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The program's name takes index 0, as in main, so a row's own arguments start at index 1:
        // "-platform offscreen" makes a count of 3.
        std::vector<const char *> argv{"spectrum-client"};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const auto message =
            app::missingDisplayMessage(int(argv.size()), argv.data(), [&row](const char *variable) {
                const auto found = row.environment.find(variable);
                return found == row.environment.end() ? QString() : found->second;
            });
        EXPECT_EQ(message.has_value(), row.missing);
    }
}

TEST(DisplayCheck, TheProgramSaysSoInOneLineAndExitsWithOne) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Any one of these three, if inherited from the machine running the test, could let the
    // program go on. The rest of the environment is kept for the child.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(variable));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SPECTRUM_CLIENT_PATH), {});
    ASSERT_TRUE(program.waitForFinished(60'000));
    // An exit code means something only after a normal exit, so an abort is ruled out before the
    // code is compared.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(program.readAllStandardError()).trimmed();
    // trimmed() has dropped the closing newline, so no newline left means at most one line; the
    // two checks below rule out an empty one.
    EXPECT_EQ(error.count(u'\n'), 0) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("no display found"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("xvfb-run"))) << error.toStdString();
}

}  // namespace
