#pragma once

// A pull reader of JSON text, for the generated record readers (protocol/generated/
// record_readers.h): a reply is read straight into records, with no JSON tree in between.
//
// It reads only what it reads exactly as the tree path does (parseJson, then the records'
// fromJson): valid text of the expected shapes. At anything else (a value of another kind, a
// duplicate key, a class name other than the record's own, records nested past NestingGuard's
// limit, text nested past json::maxNesting, a number the tree would read differently) it throws
// GiveUp, and at a syntax error its scanner throws json::SyntaxError; either way
// Protocol::decodeJson decodes the same text through the tree, which then fails or succeeds as it
// always has. So every error message stays the tree's.

#include "lib/json/scanner.h"
#include "protocol/values/enum_traits.h"
#include "protocol/values/ordered_map.h"
#include "protocol/values/timestamp.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace protocol::detail {

// The reader met something it leaves to the tree path.
struct GiveUp {};

class JsonReader {
public:
    // A record's keys in declaration order, and its class name as "__className__" spells it.
    struct Fields {
        const std::string_view *keys;
        int count;
        std::string_view className;
    };

    // The state of one record's object while its members are read.
    class Object {
    public:
        explicit Object(const Fields &fields)
            : fields_(&fields) {}
        // Whether the field had a value other than null.
        bool has(int field) const { return (present_ >> field) & 1u; }

    private:
        friend class JsonReader;
        const Fields *fields_;
        std::uint64_t seen_ = 0;     // keys met, null or not: a second one gives up
        std::uint64_t present_ = 0;  // fields that had a value other than null
        int next_ = 0;               // the field that usually comes next
        bool first_ = true;
        bool classNameSeen_ = false;
    };

    // `levels`: how many records may still nest inside one another, as NestingGuard counts.
    JsonReader(std::string_view text, int levels);

    // Only blanks may follow the value.
    void finish();
    [[noreturn]] static void giveUp();

    // A record: '{', then nextField until it answers -1, then endRecord. nextField passes
    // "__className__" (when it names the record), unknown keys, and fields that are null.
    void beginRecord();
    int nextField(Object &object);
    void endRecord(const Object &object, std::uint64_t required);

    // Passes a null when one comes next.
    bool readNull();
    // A list: beginList, then nextItem until it answers false; `first` starts true.
    void beginList();
    bool nextItem(bool &first);
    // A map from texts: beginMap, then nextMapKey until it answers false; `first` starts true.
    void beginMap();
    bool nextMapKey(QString &key, bool &first);

    void read(std::int64_t &value);
    void read(double &value);
    void read(bool &value);
    void read(QString &value) { value = in_.readString(); }
    void read(QUuid &value);
    void read(Timestamp &value);
    // The index of the name among `names`; an unknown name gives `fallback` when it is below
    // `count`.
    std::size_t readEnum(const std::string_view *names, std::size_t count, std::size_t fallback);

private:
    void skipSpace() { in_.skipSpace(); }
    char peek() const { return in_.peek(); }
    void expect(char c);
    bool nextMember(bool &first, char close);
    static int fieldIndex(const Fields &fields, std::string_view key);
    void readLiteral(std::string_view word);
    void skipValue();
    void open(char c);

    json::Scanner in_;
    int levels_;
    // Lists and objects open around the cursor: text the tree path would refuse as too deep
    // (json::maxNesting) is given up.
    std::size_t depth_ = 0;
};

// Reads the whole of `text` with `read`, which fills `out`; false when the reader gives up, or
// when a value fails to read (a failure that the tree path reports in its own order: it reads
// fields in declaration order, the reader in the text's). `levels` as for JsonReader.
bool readText(std::string_view text, int levels, void (*read)(JsonReader &in, void *out),
              void *out);

inline void readValue(JsonReader &in, std::int64_t &value) {
    in.read(value);
}
inline void readValue(JsonReader &in, double &value) {
    in.read(value);
}
inline void readValue(JsonReader &in, bool &value) {
    in.read(value);
}
inline void readValue(JsonReader &in, QString &value) {
    in.read(value);
}
inline void readValue(JsonReader &in, QUuid &value) {
    in.read(value);
}
inline void readValue(JsonReader &in, Timestamp &value) {
    in.read(value);
}

template <ProtocolEnum E>
void readValue(JsonReader &in, E &value) {
    constexpr auto &names = EnumTraits<E>::names;
    constexpr std::size_t fallback =
        EnumTraits<E>::fallback ? std::size_t(*EnumTraits<E>::fallback) : names.size();
    value = static_cast<E>(in.readEnum(names.data(), names.size(), fallback));
}

// Specialised for each record by the generated record_readers.h: one template rather than an
// overload for each record keeps overload resolution cheap where a value is read.
template <class R>
struct RecordReader;

template <class R>
void readValue(JsonReader &in, std::shared_ptr<R> &value) {
    RecordReader<R>::read(in, value);
}

// Items go in as the tree path puts them (push_back of a value), so that a file holding both
// instantiates QList's growth once.
template <class T>
void readValue(JsonReader &in, QList<T> &list) {
    in.beginList();
    for (bool first = true; in.nextItem(first);) {
        T item{};
        readValue(in, item);
        list.push_back(std::move(item));
    }
}

// A set travels as a list; a repeated item is kept once, in the place it first had.
template <class T>
void readSetValue(JsonReader &in, QList<T> &set) {
    in.beginList();
    for (bool first = true; in.nextItem(first);) {
        T item{};
        readValue(in, item);
        if (!set.contains(item))
            set.push_back(std::move(item));
    }
}

template <class V>
void readValue(JsonReader &in, OrderedMap<QString, V> &map) {
    in.beginMap();
    QString key;
    for (bool first = true; in.nextMapKey(key, first);) {
        V value{};
        readValue(in, value);
        map.insertOrAssign(key, std::move(value));
    }
}

}  // namespace protocol::detail
