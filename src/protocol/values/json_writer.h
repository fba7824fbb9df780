#pragma once

// Compact JSON text written straight from values, without a tree in between: what the generated
// records' writeJson and encodeJson use. Every value comes out byte for byte as dumpJson of its
// tree would write it.

#include "timestamp.h"

#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QByteArray;
class QUrl;
class QUuid;

namespace protocol {

class JsonWriter {
public:
    JsonWriter() = default;
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    // The text written so far; the writer starts again empty.
    std::string take();

    // Text that is already JSON: punctuation, keys with their quotes and colon.
    void raw(std::string_view text) {
        if (text.empty())
            return;  // a writer that holds nothing yet has no place to copy to
        std::memcpy(reserve(text.size()), text.data(), text.size());
        cursor_ += text.size();
    }
    void raw(char c) {
        *reserve(1) = c;
        ++cursor_;
    }

    void null() { raw("null"); }
    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    // The shortest text that reads back as the same double; EncodeError when it is not finite.
    void real(double value);
    // A text as its UTF-8, escaped; a lone surrogate becomes '?', as QString::toStdString has it.
    void string(QStringView text);
    // A text already in UTF-8; invalid bytes are replaced as dumpJson replaces them.
    void utf8String(std::string_view text);
    void uuid(const QUuid &value);
    void timestamp(Timestamp value);
    void bytes(const QByteArray &value);
    void url(const QUrl &value);

    // Whether the text holds a surrogate without its partner: such texts write as '?' there, so
    // two keys may write as one.
    static bool hasLoneSurrogate(QStringView text);

private:
    // Room for count more contiguous bytes at the cursor, which it returns; a value's writer
    // reserves what its longest form needs, writes and then moves the cursor past its text.
    char *reserve(std::size_t count) {
        if (std::size_t(limit_ - cursor_) < count)
            startChunk(count);
        return cursor_;
    }
    void startChunk(std::size_t count);

    // The text is kept in chunks and joined once by take(): a growing string would copy what
    // it holds at every growth, and a long text would be copied several times over.
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t size = 0;  // set when the next chunk starts
    };
    std::vector<Chunk> chunks_;  // the last one is being written
    char *cursor_ = nullptr;
    char *limit_ = nullptr;
};

}  // namespace protocol
