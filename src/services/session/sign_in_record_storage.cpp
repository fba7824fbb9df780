/*
 * Keeps one record in the secure store and in memory, with coroutines that may interleave wherever
 * they wait for the store. get() answers from memory or reads and decodes the entry, set() writes
 * through and then replaces the copy in memory, and clearCache() drops that copy. A generation
 * counter lets a read notice that the state moved on while it was suspended.
 */
#include "services/session/sign_in_record_storage.h"

#include "protocol/serializer/protocol.h"
#include "protocol/values/json.h"
#include "services/core/app_log.h"

namespace app {
namespace {

// The record of an entry; null when the entry holds another kind of value.
std::shared_ptr<const protocol::SignInRecord> decode(const QString &text) {
    // The bytes need a name of their own: the string_view handed to the parser points into them.
    const QByteArray bytes = text.toUtf8();
    const protocol::Value value = protocol::Protocol::instance().deserializeByClassName(
        protocol::parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    return value.record<protocol::SignInRecord>();
}

}  // namespace

SignInRecordStorage::SignInRecordStorage(std::shared_ptr<SecureStore> store)
    : store_(std::move(store)) {}

QCoro::Task<std::shared_ptr<const protocol::SignInRecord>> SignInRecordStorage::get() {
    // Tests the flag, not the record, so a known signed-out state (a null record) is also answered
    // without a store read.
    if (cached_) {
        auto cached = record_;
        co_return cached;
    }
    const int generation = generation_;
    const std::optional<QString> text = co_await store_->read(signInRecordKey);
    std::shared_ptr<const protocol::SignInRecord> record;
    if (text) {
        bool decoded = false;
        try {
            record = decode(*text);
            decoded = record != nullptr;
        } catch (const std::exception &) {
            // Dropped unread: the decoder's message may quote the entry, which holds the tokens.
        }
        if (!decoded)
            logLine(QStringLiteral(
                "⚠️ SignInRecordStorage: the stored sign-in record cannot be decoded; "
                "reading it as signed out"));
    }
    if (generation == generation_) {
        cached_ = true;
        record_ = record;
        co_return record;
    }
    // A write or a cache clear came meanwhile; what it left is newer than what we read.
    if (cached_) {
        auto cached = record_;
        co_return cached;
    }
    co_return record;
}

QCoro::Task<> SignInRecordStorage::set(std::shared_ptr<const protocol::SignInRecord> record) {
    // Outdates reads already waiting on the store. If the store then fails, the lines after the
    // wait do not run and the cache stays as it was.
    ++generation_;
    if (record) {
        const protocol::Json envelope = protocol::Protocol::instance().wrapInEnvelope(*record);
        co_await store_->write(signInRecordKey,
                               QString::fromStdString(protocol::dumpJson(envelope)));
    } else {
        co_await store_->remove(signInRecordKey);
    }
    // Outdates reads that began during the write and may have seen the old entry: one started at
    // generation 5 now finds 6.
    ++generation_;
    cached_ = true;
    record_ = std::move(record);
}

void SignInRecordStorage::clearCache() {
    ++generation_;
    cached_ = false;
    record_.reset();
}

std::shared_ptr<SignInRecordStorage> createSignInRecordStorage(std::shared_ptr<SecureStore> store) {
    return std::make_shared<SignInRecordStorage>(std::move(store));
}

}  // namespace app
