// The text writer against the tree: every value written straight as text must come out byte for
// byte as dumpJson of its toJsonValue tree.

#include "protocol/serializer/protocol.h"
#include "support/expect_failure.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace protocol;
using namespace std::chrono_literals;

namespace {

using test_support::messageOf;

// Runs the direct path under test: writeJsonValue puts the value into a fresh JsonWriter, and
// take() hands over the finished text. A new writer for each call means no text or state can carry
// over from one value to the next.
template <class T>
std::string written(const T &value) {
    JsonWriter writer;
    writeJsonValue(writer, value);
    return writer.take();
}

// The reference side of each comparison: it builds the whole Json tree first and lets dumpJson
// turn that into text.
template <class T>
std::string treeText(const T &value) {
    return dumpJson(toJsonValue(value));
}

// Proves that the two paths agree, not that either is right, so a few tests also pin literal text.
// A mismatch is reported at this line for every caller, which is why the loops name their value
// with SCOPED_TRACE. EXPECT rather than ASSERT lets the remaining values still be compared.
template <class T>
void expectSameText(const T &value) {
    EXPECT_EQ(written(value), treeText(value));
}

// Takes raw UTF-16 code units, so lone and reversed surrogates can be put together, which are not
// valid text in a string literal.
QString units(std::initializer_list<char16_t> codes) {
    QString text;
    for (char16_t code : codes)
        text.append(QChar(code));
    return text;
}

// Texts that need escaping, multi-byte UTF-8 or surrogate handling, each also placed after runs
// of 0 to 17 plain characters so that it lands on every position of the eight-unit blocks.
std::vector<QString> trickyTexts() {
    QString controls;
    // Collects 0x00 to 0x1f, the control characters that JSON does not allow unescaped in a
    // string.
    for (char16_t code = 0; code < 0x20; ++code)
        controls.append(QChar(code));
    const std::vector<QString> kernels = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("plain text"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("back\\slash \\\\"),
        controls,
        units({0x7f, 0x80, 0x7ff, 0x800, 0xfeff, 0xfffe, 0xffff}),
        units({0x2028, 0x2029}),
        QStringLiteral(u"函数 f(x) = x² − 2ax，😀 𝑥"),
        units({0xd800}),                  // a lone high surrogate
        units({0xdc00}),                  // a lone low surrogate
        units({'a', 'b', 0xd83d}),        // a high surrogate at the end
        units({0xde00, 0xd83d}),          // a pair the wrong way round
        units({0xd83d, 0xd83d, 0xde00}),  // a high surrogate, then a pair
        units({0xdbff, 0xdfff}),          // U+10FFFF
        units({0xd800, 0xdc00, 0xdc00}),  // a pair, then a lone low surrogate
        QStringLiteral("?"),
    };
    std::vector<QString> texts;
    for (const QString &kernel : kernels) {
        texts.push_back(kernel);
        // The second kernel moves as well, because a stretch of run % 9 'b's stands before it. For
        // a two-unit kernel and run 7, the copies start at units 7 and 16, so the first straddles
        // the edge between two blocks of eight. At run 9 there are no 'b's and the copies touch:
        // the wrong-way pair de00 d83d, doubled, then holds a proper pair in its middle.
        for (int run = 1; run <= 17; ++run)
            texts.push_back(QString(run, u'a') + kernel + QString(run % 9, u'b') + kernel);
    }
    return texts;
}

// Random texts from a mix of plain ASCII (often, in runs), escapes, two- and three-byte
// characters, pairs and lone surrogates.
std::vector<QString> randomTexts(int count) {
    // The seed is fixed and the output of std::mt19937 is set by the standard, so a failing text
    // turns up again on the next run. pick(bound) gives 0 to bound - 1 and needs a bound above
    // zero.
    std::mt19937 random(20240305);
    const auto pick = [&](int bound) { return int(random() % unsigned(bound)); };
    std::vector<QString> texts;
    for (int index = 0; index < count; ++index) {
        QString text;
        const int length = pick(48);
        // The drawn length is a floor, not an exact size: it is tested before each append, and one
        // append can add up to 19 characters. A length of 47 can therefore end as 65 units, while
        // a length of 0 leaves the text empty.
        while (text.size() < length) {
            switch (pick(10)) {
            case 0:
                text.append(QChar(char16_t(pick(0x20))));
                break;
            case 1:
                text.append(QChar(pick(2) ? u'"' : u'\\'));
                break;
            case 2:
                // 0x80 to 0x7ff, the whole range that takes two bytes in UTF-8.
                text.append(QChar(char16_t(0x80 + pick(0x780))));
                break;
            case 3:
                text.append(QChar(char16_t(0x4e00 + pick(0x5000))));
                break;
            case 4:
                // Any unit from 0xd800 to 0xdfff. It stays a lone surrogate unless the unit drawn
                // before or after it happens to complete a pair.
                text.append(QChar(char16_t(0xd800 + pick(0x800))));
                break;
            case 5:
                // The high half comes from 0xd800 to 0xdbff and the low half from 0xdc00 to
                // 0xdfff, so this is a well-formed pair, four bytes in UTF-8.
                text.append(
                    units({char16_t(0xd800 + pick(0x400)), char16_t(0xdc00 + pick(0x400))}));
                break;
            case 6:
                // 0xe000 to 0xffff, the three-byte characters just above the surrogates. A check
                // for surrogates with a wrong upper bound would catch these by mistake.
                text.append(QChar(char16_t(0xe000 + pick(0x2000))));
                break;
            default:
                // Three draws in ten land here and repeat one character from 0x20 to 0x7e up to 19
                // times. That range includes the quote and the backslash, so a run may consist
                // wholly of characters to escape. A run of zero adds nothing, and the loop draws
                // again.
                text.append(QString(pick(20), QChar(char16_t(0x20 + pick(0x5f)))));
                break;
            }
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(JsonWriter, TextsWriteAsTheTreeWritesThem) {
    std::vector<QString> texts = trickyTexts();
    const std::vector<QString> random = randomTexts(3000);
    texts.insert(texts.end(), random.begin(), random.end());
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        expectSameText(text);
    }
    // A lone surrogate writes as '?', as QString::toStdString has it.
    EXPECT_EQ(written(units({'x', 0xd800, 'y'})), "\"x?y\"");
    // encodeJson is the entry point that callers use, so it is held to the same text as a writer
    // driven by hand.
    EXPECT_EQ(encodeJson(units({'x', 0xd800, 'y'})), treeText(units({'x', 0xd800, 'y'})));
}

TEST(JsonWriter, TextFieldsOfRecordsWriteAsTheTreeWritesThem) {
    for (const QString &text : trickyTexts()) {
        SCOPED_TRACE(text.toStdString());
        // One text goes into a plain field, an optional field and a list here, and into a map key
        // in the index below, so keys are put through the same escaping and surrogate cases as
        // values.
        auto node = std::make_shared<ServerNode>(ServerNode{
            .title = text,
            .ps = text,
            .tags = QList<QString>{text, QStringLiteral("tag")},
        });
        expectSameText(node);
        auto index = std::make_shared<CachedSpectrumIndex>(CachedSpectrumIndex{
            .spectrumId = 3,
            .rootIds = {text},
            .depthByNode = {{text, 1}, {QStringLiteral("other"), 2}},
        });
        expectSameText(index);
    }
}

TEST(JsonWriter, Utf8TextsWriteAsTheTreeWritesThem) {
    // The nul is joined on as a std::string, because a literal read through a char pointer would
    // end at it and lose the rest of the text.
    std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" backslash \\ tab \t nul " + std::string(1, '\0') + " unit separator \x1f",
        "中文 😀 \xe2\x80\xa8",
        "\xff",                   // never in UTF-8
        "a\xc0\x80z",             // an overlong NUL
        "\xed\xa0\x80",           // an encoded surrogate
        "\xf4\x90\x80\x80",       // beyond U+10FFFF
        "\xe4\xb8",               // cut short
        "\xe4\xb8x\xad",          // interrupted
        "\x80\x80 continuation",  // continuation bytes alone
        "\xf0\x9f\x98",           // a cut four-byte sequence at the end
        "ok \xc3\xa9 then \xc3",
    };
    // Random bytes, half of them from the edges of the ranges that UTF-8 allows after each lead.
    const unsigned char edges[] = {0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1,
                                   0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0,
                                   0xf1, 0xf3, 0xf4, 0xf5, 0xfe, 0xff, 'a',  '"'};
    std::mt19937 random(7);
    for (int index = 0; index < 5000; ++index) {
        std::string bytes(random() % 12, '\0');
        // The choice between an edge and a free byte is made for each byte, so both kinds mix in
        // one string. Telling pairs thus come up often: 0xed followed by 0xa0, the start of an
        // encoded surrogate, is expected about once in 2,200 adjacent pairs, against once in
        // 65,536 with uniform bytes.
        for (char &byte : bytes)
            byte = char(random() % 2 ? edges[random() % std::size(edges)] : random() % 256);
        texts.push_back(bytes);
    }
    for (const std::string &text : texts) {
        // PrintToString shows unprintable bytes as escapes, so a malformed text can be read from
        // the failure message.
        SCOPED_TRACE(::testing::PrintToString(text));
        expectSameText(text);
    }
}

TEST(JsonWriter, NumbersWriteAsTheTreeWritesThem) {
    // The list gathers values where the form of the text is likely to change: signed zero, whole
    // numbers that must still look real, magnitudes around a switch to exponents, and the limits
    // of the type. 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so it is stored as
    // 9007199254740992.
    std::vector<double> reals = {0.1,
                                 0.0,
                                 -0.0,
                                 5.0,
                                 -1.5,
                                 1.0 / 3.0,
                                 2.5,
                                 1e300,
                                 -1e-300,
                                 1e15,
                                 1e16,
                                 1e17,
                                 123456789012345680.0,
                                 9007199254740993.0,
                                 1e21,
                                 1e-5,
                                 1e-7,
                                 0.000123,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::lowest(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::epsilon()};
    std::mt19937_64 random(11);
    // Each pass adds one or two values, and the size is tested only between passes, so the list
    // ends with 3000 or 3001 entries.
    while (reals.size() < 3000) {
        const std::uint64_t bits = random();
        double value = 0;
        // Copying the bits reinterprets them as a double without breaking the aliasing rules.
        // Random bit patterns spread over all exponents, and those that form NaN or an infinity
        // are left out because they have no JSON form.
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            reals.push_back(value);
        // The remainder is turned into a signed number before the subtraction, as in unsigned
        // arithmetic it would wrap instead of going below zero. The results run from -15625 to
        // 15624.984375, and division by 64 is exact, so these have short decimal forms.
        reals.push_back(double(std::int64_t(random() % 2'000'000) - 1'000'000) / 64.0);
    }
    for (double value : reals) {
        SCOPED_TRACE(value);
        expectSameText(value);
    }
    // 0.1f widened to double is 0.10000000149011612 and not 0.1, so both paths have to treat a
    // float's precision alike.
    expectSameText(QList<float>{0.1f, -2.5f, 3.4e38f});

    // The minimum has no positive counterpart in 64 bits, so digits cannot be had by simply
    // negating it. 9 and 10 sit on either side of a change in digit count.
    for (std::int64_t value :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
          std::int64_t(0), std::int64_t(-1), std::int64_t(9), std::int64_t(10),
          std::int64_t(-1'000'000'007)}) {
        SCOPED_TRACE(value);
        expectSameText(value);
    }
    expectSameText(std::numeric_limits<std::uint64_t>::max());
    expectSameText(std::numeric_limits<int>::min());
    expectSameText(std::numeric_limits<unsigned>::max());
    // std::uint8_t is normally an alias of a character type, so this catches a path that takes 200
    // for a character.
    expectSameText(std::uint8_t(200));
    expectSameText(true);
    expectSameText(false);
}

TEST(JsonWriter, RealsWithoutAJsonFormFailAsTheTreeFails) {
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    for (double value : {nan, infinity, -infinity}) {
        SCOPED_TRACE(value);
        auto stats =
            std::make_shared<InviteStatsResult>(InviteStatsResult{.currentBonusRate = value});
        // The message is compared as well as the type, and must not be empty, or two blank
        // messages would count as agreement.
        const std::string fromWriter = messageOf<EncodeError>([&] { written(stats); });
        EXPECT_FALSE(fromWriter.empty());
        EXPECT_EQ(fromWriter, messageOf<EncodeError>([&] { treeText(stats); }));
        // The bad value stands second, so the writer has already put out part of the list when it
        // fails.
        EXPECT_THROW(encodeJson(QList<double>{1.0, value}), EncodeError);
    }
}

TEST(JsonWriter, ValueKindsWriteAsTheTreeWritesThem) {
    std::mt19937 random(3);
    for (int index = 0; index < 200; ++index) {
        QUuid uuid;
        // All 128 bits are random, with no version or variant set, so the text form may not depend
        // on the UUID being of a known kind.
        uuid.data1 = random();
        uuid.data2 = ushort(random());
        uuid.data3 = ushort(random());
        for (uchar &byte : uuid.data4)
            byte = uchar(random());
        expectSameText(uuid);
    }
    expectSameText(QUuid());
    expectSameText(QUuid::fromString(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")));
    expectSameText(newUuidV4());

    // The values sit where calendar arithmetic goes wrong: 1'709'618'828'123'456 is
    // 2024-03-05T06:07:08.123456, -1 is the last microsecond of 1969, -62'135'596'800'000'001
    // falls just before year 1, and 253'402'300'800'000'000 is the first instant of year 10000,
    // which needs five digits.
    for (std::int64_t microseconds :
         {std::int64_t(0), std::int64_t(1'709'618'828'123'456), std::int64_t(-1),
          std::int64_t(-62'135'596'800'000'001), Timestamp::maxMicroseconds,
          -Timestamp::maxMicroseconds, std::int64_t(253'402'300'800'000'000)}) {
        SCOPED_TRACE(microseconds);
        expectSameText(Timestamp::fromMicrosecondsSinceEpoch(microseconds));
    }

    // The one-byte array states its size, because the constructor would otherwise stop at the nul
    // and give an empty array. The lengths 0, 1, 2, 3, 4 and 300 cover every remainder on division
    // by three.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("\x00", 1), QByteArray("\x01\xff"),
                                    QByteArray("abc"), QByteArray("abcd"), QByteArray(300, '\x9c')})
        expectSameText(bytes);

    // 1999us and -1999us lie between whole milliseconds. For the negative one, rounding towards
    // zero gives -1 and rounding down gives -2, so a difference in rounding between the paths
    // would show.
    for (Duration duration : {Duration(0), Duration(1500ms), Duration(1999us), Duration(-1999us),
                              Duration(Duration::max()), Duration(Duration::min())})
        expectSameText(duration);

    // Spaces, quotes, non-ASCII hosts and percent escapes are where the readable and the encoded
    // form of a URL differ, so both paths must pick the same form.
    for (const QString &url :
         {QString(), QStringLiteral("https://example.com/a b?c=d#e"),
          QStringLiteral(u"https://例子.测试/路径?q=值&r=\"x\""),
          QStringLiteral("mailto:someone@example.com"), QStringLiteral("file:///tmp/a%5Cb")}) {
        SCOPED_TRACE(url.toStdString());
        expectSameText(QUrl(url));
    }

    for (ErrorType type : {ErrorType::AuthenticationError, ErrorType::UnknownError})
        expectSameText(type);
    expectSameText(ServerNodeKind::section);
}

TEST(JsonWriter, RunTimeValuesWriteAsTheTreeWritesThem) {
    auto node = std::make_shared<ServerNode>(ServerNode{.title = QStringLiteral("t")});
    // Holds one value for each alternative of ValueVariant. The order matters below, where
    // values[15] is used as the record and values[0] as null. The sparse vector has entries at -1
    // and 9, outside its size of 5, so both paths must treat those alike.
    const std::vector<Value> values = {
        Value(),
        Value(std::int64_t(-3)),
        Value(0.1),
        Value(QStringLiteral("a \"b\"")),
        Value(true),
        Value(Timestamp::fromMillisecondsSinceEpoch(5)),
        Value(QByteArray("\x02")),
        Value(Duration(2s)),
        Value(QUuid::fromString(QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff"))),
        Value(QUrl(QStringLiteral("https://example.com/x"))),
        Value(Vector{{1.0, -0.0, 2.5}}),
        Value(SparseVector{5, {{1, 2.5}, {4, 1.0}, {-1, 3.0}, {9, 4.0}}}),
        Value(HalfVector{{1.5f, 0.1f}}),
        Value(Bit{{true, false, true}}),
        Value(BigInt{QStringLiteral("-123456789012345678901234567890")}),
        Value(AnyRecord::of(node)),
        Value(EnumValue::of(ServerNodeKind::section)),
    };
    // Fails as soon as ValueVariant gains an alternative without a sample here. It checks the
    // number alone, so keeping one value of each kind is up to whoever edits the list.
    ASSERT_EQ(values.size(), std::variant_size_v<ValueVariant>);
    for (const Value &value : values) {
        SCOPED_TRACE(treeText(value));
        expectSameText(value);
    }
    expectSameText(QList<Value>(values.begin(), values.end()));
    expectSameText(OrderedMap<QString, Value>{{QStringLiteral("a"), values[15]},
                                              {QStringLiteral("b"), values[0]}});
    expectSameText(AnyRecord::of(node));
    expectSameText(EnumValue::of(ErrorType::NotFoundError));
}

// A record written by hand with only toJson: it goes through its tree.
struct TreeOnlyRecord {
    QString title;
    Json toJson() const {
        Json json = Json::object();
        json["__className__"] = "TreeOnlyRecord";
        json["title"] = title.toStdString();
        return json;
    }
};

TEST(JsonWriter, ContainersWriteAsTheTreeWritesThem) {
    auto problem = std::make_shared<Problem>(Problem{.name = QStringLiteral("p")});
    // The null stands between two uses of the same record, which shows that a null item leaves the
    // separators right and that a repeated record is written out in full again.
    expectSameText(QList<std::shared_ptr<Problem>>{problem, nullptr, problem});
    expectSameText(QList<QString>{});
    expectSameText(std::vector<std::int64_t>{1, -2, 3});
    expectSameText(std::set<std::map<int, int>>{{{1, 2}}, {}, {{3, 4}, {5, 6}}});
    // A QSet has no fixed order, but both paths walk the same unchanged set, so they meet its
    // items in the same order.
    expectSameText(QSet<QString>{QStringLiteral("a"), QStringLiteral("b\n"), QStringLiteral("c")});
    expectSameText(
        std::map<int, OrderedMap<QString, int>>{{1, {{QStringLiteral("x"), 1}}}, {2, {}}});
    expectSameText(QMap<std::int64_t, bool>{{3, true}, {1, false}});
    expectSameText(QMap<QString, QList<int>>{{QStringLiteral("k\"ey"), {1, 2}}, {QString(), {}}});
    // "\xff" and "\xfe" are different keys as bytes, yet neither is valid UTF-8, so this also
    // compares how the paths deal with malformed keys.
    expectSameText(std::map<std::string, int>{{"a", 1}, {"\xff", 2}, {"\xfe", 3}, {"\"", 4}});
    expectSameText(OrderedMap<QUuid, Duration>{
        {QUuid::fromString(QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff")), 2s}});
    expectSameText(OrderedMap<QString, int>{});
    expectSameText(std::optional<QList<QString>>());
    expectSameText(std::optional<QList<QString>>(QList<QString>{QStringLiteral("x")}));
    // The outer optional holds a value, and that value is an empty optional, unlike the plainly
    // empty one two lines up.
    expectSameText(std::optional<std::optional<int>>(std::optional<int>()));
    // The quotes in the title check that text coming from the record's own tree is still escaped
    // on its way through the writer.
    expectSameText(std::make_shared<TreeOnlyRecord>(TreeOnlyRecord{QStringLiteral("t \"q\"")}));
    expectSameText(std::shared_ptr<Problem>());

    // A ready-made tree can be written too. Its keys are not in alphabetical order, and one string
    // ends in a byte that is not UTF-8.
    Json tree = Json::object();
    tree["z"] = 1;
    tree["a"] = Json::array({true, nullptr, 2.5, "x\xff"});
    expectSameText(tree);
}

TEST(JsonWriter, KeysThatDifferOnlyInLoneSurrogatesAreOneKeyAsInTheTree) {
    // The two keys differ as QStrings, so a map keeps both, but each lone surrogate is written as
    // '?' and both become "a?".
    const QString lone = QStringLiteral("a") + QChar(0xd800);
    const QString other = QStringLiteral("a") + QChar(0xdfff);
    const OrderedMap<QString, int> ordered{
        {lone, 1}, {QStringLiteral("b"), 2}, {QStringLiteral("a?"), 3}, {other, 4}};
    expectSameText(ordered);
    // Three of the four keys turn into "a?". The merged key keeps the place of the first, ahead of
    // "b", and takes the value of the last, 4.
    EXPECT_EQ(written(ordered), R"({"a?":4,"b":2})");
    // QMap walks its keys in sorted order and not as listed: '?' is below 0xd800, so "a?" comes
    // first and the lone surrogate's value, 1, is the last one met.
    expectSameText(QMap<QString, int>{{lone, 1}, {QStringLiteral("a?"), 2}});
    expectSameText(std::map<QString, int>{{lone, 1}, {other, 2}});
    // A well-formed pair in a key is no reason to leave the writer.
    expectSameText(OrderedMap<QString, int>{{QStringLiteral(u"😀"), 1}, {QStringLiteral("x"), 2}});
}

// The records' samples from the definitions: each with every field set, and with only the fields
// that have no default.
const Json &samples() {
    // The first call loads the file, and later calls return the same tree. If loading throws, the
    // static stays uninitialised and the next call tries again. RECORD_SAMPLES_PATH has to be a
    // string literal, since it is pasted into both QStringLiteral and the error message.
    static const Json loaded = [] {
        QFile file(QStringLiteral(RECORD_SAMPLES_PATH));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open " RECORD_SAMPLES_PATH);
        return parseJson(file.readAll().toStdString());
    }();
    return loaded;
}

TEST(JsonWriter, EveryRecordSampleWritesAsItsTree) {
    std::size_t count = 0;
    for (const auto &[name, sample] : samples()["records"].items()) {
        for (const char *form : {"full", "minimal"}) {
            SCOPED_TRACE(name + " " + form);
            const Json &json = sample[form];
            // Each sample is read by the class name it carries, so a record type added to the
            // samples is covered without being named here.
            const Value value = Protocol::instance().deserializeByClassName(
                json["__className__"].get<std::string>(), json);
            const AnyRecord *record = value.get<AnyRecord>();
            ASSERT_NE(record, nullptr);
            const std::string tree = dumpJson(record->toJson());
            EXPECT_EQ(written(*record), tree);
            EXPECT_EQ(encodeJson(value), tree);
            ++count;
        }
    }
    // The first check shows that both forms of every record were reached, but it would also hold
    // for an empty file as 0 == 0. The second rules that out.
    EXPECT_EQ(count, 2 * samples()["records"].size());
    EXPECT_GT(count, 200u);
}

TEST(JsonWriter, RecordsWithEveryFieldKindWriteAsTheirTrees) {
    auto user = std::make_shared<SignInUser>(SignInUser{
        .id = std::nullopt,
        .createdAt = Timestamp::fromMicrosecondsSinceEpoch(1'709'618'828'123'001),
        .scopeNames = {QStringLiteral("admin"), QStringLiteral("b\\c")},
    });
    expectSameText(user);
    // The same user is written again with its id and blocked set, so the optional id is seen both
    // absent and present. Content below shares this object and therefore nests the filled-in
    // version.
    user->id = newUuidV4();
    user->blocked = true;
    expectSameText(user);

    // The content is itself JSON text, so its quotes and its backslash must be escaped once more
    // inside the outer document.
    auto content = std::make_shared<ProblemContent>(ProblemContent{
        .id = newUuidV4(),
        .content = QStringLiteral(R"([{"insert":"x\n"}])"),
        .authUserId = newUuidV4(),
        .authUser = user,
    });
    auto node = std::make_shared<ServerNode>(ServerNode{
        .childrenIds = {newUuidV4(), newUuidV4()},
        .title = QStringLiteral("t"),
        .kind = ServerNodeKind::section,
        .todoCount = std::numeric_limits<std::int64_t>::min(),
        .problems = {std::make_shared<Problem>(Problem{.name = QStringLiteral("p"),
                                                       .content = content,
                                                       .contentId = content->id}),
                     nullptr},
    });
    // Writing this one object goes through five levels of records: spectrum, node, problem,
    // content and user. On the way it meets a null list item and both 64-bit extremes.
    auto spectrum = std::make_shared<Spectrum>(Spectrum{
        .id = std::numeric_limits<std::int64_t>::max(),
        .spectrumName = QStringLiteral("s"),
        .nodes = {node},
        .rootNodeOrder = {node->id},
    });
    expectSameText(spectrum);
    expectSameText(std::make_shared<InviteStatsResult>(InviteStatsResult{
        .currentLevel = -1, .nextLevelRequirement = 0, .currentBonusRate = -0.0}));
    expectSameText(
        std::make_shared<InviteStatsResult>(InviteStatsResult{.currentBonusRate = 1e300}));
}

}  // namespace
