// The main of benchmarks that lay out text, paint or show widgets: they need a widget
// application, on the offscreen platform unless one is chosen.

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Widgets that keep preferences need a store of their own, apart from the client's.
    QApplication::setOrganizationName(QStringLiteral("spectrum-client-bench"));
    QApplication::setApplicationName(QStringLiteral("spectrum-client-bench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
