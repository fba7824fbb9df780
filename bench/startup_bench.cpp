// Cold start of the real program to its first painted frame, on the offscreen platform, with
// a server that refuses connections. Each run starts a fresh process from a copy of the
// program whose shipped configuration names a closed port, with its own empty user folders,
// and stops it once it logs its first frame. Goal: under 300 ms.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const char *const firstFrameLine = "First frame painted";

// The program, next to its own configuration in a temporary folder.
struct Installation {
    QTemporaryDir dir;
    QString program;

    bool make() {
        if (!dir.isValid())
            return false;
        program = dir.filePath(QStringLiteral("spectrum-client"));
        if (!QFile::copy(QStringLiteral(SPECTRUM_CLIENT_PATH), program) ||
            !QDir(dir.path()).mkpath(QStringLiteral("assets")))
            return false;
        QFile config(dir.filePath(QStringLiteral("assets/config.json")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // Port 1 on the loopback interface: nothing listens, the connection is refused.
        config.write(R"({"apiUrl": "http://127.0.0.1:1/", "agreementVersion": "v1"})");
        return true;
    }
};

void BM_ColdStartToFirstFrame(benchmark::State &state) {
    Installation installation;
    if (!installation.make()) {
        state.SkipWithError("could not copy the program");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           home.filePath(QStringLiteral("cache")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardError);

        QElapsedTimer timer;
        timer.start();
        process.start(installation.program, {});
        QByteArray log;
        bool painted = false;
        while (!painted && process.waitForReadyRead(10'000)) {
            log += process.readAllStandardError();
            painted = log.contains(firstFrameLine);
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        process.kill();
        process.waitForFinished();
        if (!painted) {
            std::fputs(log.constData(), stderr);
            state.SkipWithError("the program painted no frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
