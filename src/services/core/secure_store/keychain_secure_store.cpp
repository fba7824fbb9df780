/*
 * Keeps entries in the system keyring, with one QtKeychain job for each operation. The read, write
 * and remove methods set up a job with makeJob, await it in run, and then turn its error code into
 * a result or, through fail, into a SecureStoreException. The probe runs these three in turn on an
 * entry of its own.
 */
#include "services/core/secure_store/keychain_secure_store.h"

#include "lib/async/completion.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace app {
namespace {

// Jobs are deleted later: the coroutine resumes inside the job's own finished signal.
struct DeleteLater {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template <class J>
using JobPointer = std::unique_ptr<J, DeleteLater>;

template <class J>
JobPointer<J> makeJob(const QString &service, const QString &key) {
    JobPointer<J> job(new J(service));
    // The job must outlive its finished signal, because its error and text are read after run
    // returns; JobPointer alone deletes it.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs the job and waits for its finished signal, which a job may emit from start() itself.
QCoro::Task<> run(QKeychain::Job *job) {
    auto done = std::make_shared<async::Completion>();
    // Connected before start(), since a signal emitted from there would otherwise be missed and
    // the wait would never end. The lambda holds its own share of the completion.
    QObject::connect(job, &QKeychain::Job::finished, job, [done] { done->complete(); });
    job->start();
    co_await done->wait();
}

// Carries the operation, the error's number and the library's text; the key and the value are not
// added.
[[noreturn]] void fail(const char *operation, const QKeychain::Job &job) {
    throw SecureStoreException(QStringLiteral("Keyring %1 failed (%2): %3")
                                   .arg(QLatin1String(operation))
                                   .arg(int(job.error()))
                                   .arg(job.errorString()));
}

const QString probeKey = QStringLiteral("spectrum.keyringProbe");

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service)
    : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    // A missing entry is an ordinary answer, so it must be told apart before the general error
    // check, which throws.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("read", *job);
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail("write", *job);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    // A missing entry counts as removed, which keeps the promise of SecureStore::remove.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("remove", *job);
}

QCoro::Task<bool> KeychainSecureStore::probe() {
    try {
        co_await write(probeKey, QStringLiteral("probe"));
        const std::optional<QString> readBack = co_await read(probeKey);
        // Removed before the comparison, so that a wrong text read back does not leave the probe
        // entry behind. An entry that reads as none also compares unequal and gives false.
        co_await remove(probeKey);
        co_return readBack == QStringLiteral("probe");
    } catch (const SecureStoreException &) {
        co_return false;
    }
}

}  // namespace app
