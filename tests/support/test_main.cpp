#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// Every test process gets a QApplication on the offscreen platform, so widgets, timers and
// network replies work without a display.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("spectrum-client-tests"));
    QApplication::setApplicationName(QStringLiteral("spectrum-client-tests"));
    return RUN_ALL_TESTS();
}
