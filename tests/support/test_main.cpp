#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include <memory>

// A test executable that needs the program's own application class (the app's tests: it
// catches what escapes event handlers) defines this; the others get a plain QApplication.
__attribute__((weak)) std::unique_ptr<QApplication> makeTestApplication(int &argc, char **argv);

// Every test process gets a QApplication on the offscreen platform, so widgets, timers and
// network replies work without a display.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> application = makeTestApplication
                                                    ? makeTestApplication(argc, argv)
                                                    : std::make_unique<QApplication>(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("spectrum-client-tests"));
    QApplication::setApplicationName(QStringLiteral("spectrum-client-tests"));
    return RUN_ALL_TESTS();
}
