// To-do marks read out of documents: both envelope forms and the lenient fields, offsets,
// counts, stored documents of either shape, creation times, type colours and lookups, the
// author hash, and inserting a mark into an editor.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/math_payload.h"
#include "protocol/features/user/user.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_types.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using delta::Delta;
using rich_content::AuthorTodoData;
using rich_content::Json;

// Tests how to-do marks held as embeds in a Delta are read, written, located, counted and
// inserted, and how their types, colours and author hashes are derived. Hand-written JSON goes
// through parsed() to reach the lenient paths of the reader, while mark() goes through
// AuthorTodoEmbed, so the document tests read back what the writer produces. Larger sets of inputs
// are tables walked in a loop, with SCOPED_TRACE naming the row that failed. No state passes from
// one test to the next.
Json parsed(const char *text) {
    return Json::parse(text);
}

// A mark in the custom envelope, as editors write it.
Json mark(const char *id, bool resolved = false, const char *content = "x") {
    // Type 0, author 7 and the time are fixed because the document tests look at none of them. The
    // parsed timestamp is dereferenced unchecked, so the literal must stay one that
    // parseTodoTimestamp accepts.
    return rich_content::AuthorTodoEmbed::fromData(
               QString::fromUtf8(id), 0, QString::fromUtf8(content), resolved, 7,
               *rich_content::parseTodoTimestamp(u"2026-01-02T03:04:05.006"))
        .insertValue();
}

TEST(AuthorTodoReader, ReadsBothFormsAndLenientFields) {
    struct Row {
        const char *name;
        Json value;
        std::optional<AuthorTodoData> expected;
    };
    // The expected mark has no creation time, so a row using this must not carry a readable
    // created_at. The defaults are what the reader yields for fields a payload leaves out.
    const auto data = [](QString id, std::int64_t type = 0, QString content = {},
                         bool resolved = false) {
        return std::optional<AuthorTodoData>(AuthorTodoData{id, type, content, resolved, {}});
    };
    // Either level may be JSON or JSON text: in the envelope text row a string holds an object
    // whose author_todo is again a string. Type ids are cut towards zero, so -2.9 gives -2, while
    // the text 3.5 and the number 1e300, which no 64-bit integer holds, give 0 and keep the mark.
    // Among the fields only a missing or blank id costs the whole mark. As a resolved flag the
    // text true counts, but yes and the number 1 do not.
    const Row rows[] = {
        {"bare text payload", parsed(R"({"author_todo": "{\"id\": \"a\"}"})"), data("a")},
        {"bare object payload", parsed(R"({"author_todo": {"id": "a", "content": " c "}})"),
         data("a", 0, "c")},
        {"envelope text",
         parsed(
             R"({"custom": "{\"author_todo\": \"{\\\"id\\\": \\\"a\\\", \\\"type_id\\\": 4}\"}"})"),
         data("a", 4)},
        {"envelope object", parsed(R"({"custom": {"author_todo": {"id": "a"}}})"), data("a")},
        {"envelope of an empty object", parsed(R"({"custom": {}})"), std::nullopt},
        {"envelope text of an empty object", parsed(R"({"custom": "{}"})"), std::nullopt},
        {"empty payload text", parsed(R"({"custom": {"author_todo": ""}})"), std::nullopt},
        {"payload not an object", parsed(R"({"author_todo": "[1]"})"), std::nullopt},
        {"blank id", parsed(R"({"author_todo": {"id": "  "}})"), std::nullopt},
        {"no id", parsed(R"({"author_todo": {"content": "c"}})"), std::nullopt},
        {"numeric id", parsed(R"({"author_todo": {"id": 12}})"), data("12")},
        {"trimmed id", parsed(R"({"author_todo": {"id": " a "}})"), data("a")},
        {"type id as text", parsed(R"({"author_todo": {"id": "a", "type_id": "3"}})"),
         data("a", 3)},
        {"type id signed text", parsed(R"({"author_todo": {"id": "a", "type_id": "-3"}})"),
         data("a", -3)},
        {"type id truncated", parsed(R"({"author_todo": {"id": "a", "type_id": -2.9}})"),
         data("a", -2)},
        {"type id unreadable", parsed(R"({"author_todo": {"id": "a", "type_id": "3.5"}})"),
         data("a", 0)},
        {"type id huge", parsed(R"({"author_todo": {"id": "a", "type_id": 1e300}})"), data("a", 0)},
        {"resolved as text", parsed(R"({"author_todo": {"id": "a", "is_resolved": "true"}})"),
         data("a", 0, {}, true)},
        {"resolved other text", parsed(R"({"author_todo": {"id": "a", "is_resolved": "yes"}})"),
         data("a")},
        {"resolved number", parsed(R"({"author_todo": {"id": "a", "is_resolved": 1}})"), data("a")},
        {"other embed", parsed(R"({"image": "x.png"})"), std::nullopt},
        {"not an object", parsed(R"("text")"), std::nullopt},
        {"null bare entry", parsed(R"({"author_todo": null})"), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rich_content::readAuthorTodoInsert(row.value), row.expected);
    }
}

TEST(AuthorTodoReader, KeepsTheCreationTimeWithItsZoneAndMicroseconds) {
    const auto read = rich_content::readAuthorTodoInsert(
        parsed(R"({"author_todo": {"id": "a", "created_at": "2026-12-15T10:20:30.123456Z"}})"));
    ASSERT_TRUE(read && read->createdAt);
    // QDateTime counts no finer than milliseconds, so .123456 is split: 123 goes into the time and
    // the remaining 456 is kept beside it.
    EXPECT_EQ(read->createdAt->time,
              QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30, 123), Qt::UTC));
    EXPECT_EQ(read->createdAt->microseconds, 456);
    const auto unreadable = rich_content::readAuthorTodoInsert(
        parsed(R"({"author_todo": {"id": "a", "created_at": "yesterday"}})"));
    // A time that cannot be read is dropped alone; the mark stays.
    ASSERT_TRUE(unreadable);
    EXPECT_FALSE(unreadable->createdAt);
}

TEST(AuthorTodoTimestamp, WritesAsItReads) {
    struct Row {
        const char *text;
        const char *written;  // null: does not parse
    };
    // Three fraction digits are written, and three more when they are not zero, so .123000 comes
    // back as .123. An offset is turned into UTC: 10:20:30 at +08:00 is 02:20:30Z. A time without
    // a zone stays without one, and month 13 or hour 25 is refused rather than carried over.
    const Row rows[] = {
        {"2026-12-15T10:20:30.123", "2026-12-15T10:20:30.123"},
        {"2026-12-15T10:20:30.123456", "2026-12-15T10:20:30.123456"},
        {"2026-12-15T10:20:30.123000", "2026-12-15T10:20:30.123"},
        {"2026-12-15T10:20:30.123456Z", "2026-12-15T10:20:30.123456Z"},
        {"2026-12-15T10:20:30Z", "2026-12-15T10:20:30.000Z"},
        {"2026-12-15T10:20:30+08:00", "2026-12-15T02:20:30.000Z"},
        {"2026-12-15 10:20", "2026-12-15T10:20:00.000"},
        {"2026-12-15", "2026-12-15T00:00:00.000"},
        {"2026-13-15T10:20:30", nullptr},
        {"2026-12-15T25:20:30", nullptr},
        {"", nullptr},
        {"10:20:30", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const auto timestamp = rich_content::parseTodoTimestamp(QString::fromUtf8(row.text));
        ASSERT_EQ(timestamp.has_value(), row.written != nullptr);
        if (timestamp) {
            EXPECT_EQ(rich_content::formatTodoTimestamp(*timestamp),
                      QString::fromUtf8(row.written));
        }
    }
}

TEST(AuthorTodoDocuments, OffsetsCountsAndLookups) {
    // An embed takes one position, like a character: ab is 0 and 1, the formula 2, the first mark
    // 3, the two CJK characters 4 and 5, the second mark 6, the mark with a blank id 7, the
    // repeated mark 8 and the line feed 9. The blank one is no entry but still pushes the last
    // offset to 8.
    const Delta document = Delta()
                               .insert(QStringLiteral("ab"))
                               .insertEmbed(rich_text::buildMathBlockEmbed(QStringLiteral("x")))
                               .insertEmbed(mark("first"))
                               .insert(QStringLiteral("文字"))
                               .insertEmbed(mark("second", true))
                               .insertEmbed(parsed(R"({"author_todo": {"id": " "}})"))
                               .insertEmbed(mark("first"))
                               .insert(QStringLiteral("\n"));
    const auto entries = rich_content::extractAuthorTodoEntriesFromDelta(document);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].offset, 3);
    EXPECT_EQ(entries[1].offset, 6);
    EXPECT_EQ(entries[2].offset, 8);
    EXPECT_EQ(entries[1].data.id, QStringLiteral("second"));
    EXPECT_TRUE(entries[1].data.isResolved);
    // Marks are counted, not distinct ids: the two that share an id give 2, while the resolved one
    // and the blank one add nothing.
    EXPECT_EQ(rich_content::countUnresolvedTodosInDelta(document), 2);
    // The id looked for is trimmed, and of the two marks that carry it the earlier one, at 3
    // rather than 8, is the answer.
    EXPECT_EQ(rich_content::findTodoOffsetInDelta(document, QStringLiteral(" first ")), 3);
    EXPECT_EQ(rich_content::findTodoOffsetInDelta(document, QStringLiteral("second")), 6);
    EXPECT_EQ(rich_content::findTodoOffsetInDelta(document, QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(rich_content::findTodoOffsetInDelta(document, QStringLiteral("third")), std::nullopt);
}

TEST(AuthorTodoDocuments, StoredDocumentsOfEitherShapeAndBrokenOnes) {
    // The entries 7 and "loose" are not objects and are skipped, so the length is 2 for ab, 1 for
    // the mark and 1 for the line feed.
    const std::string ops = R"([{"insert": "ab"}, 7, {"insert": {"author_todo": {"id": "m"}}},
                                 "loose", {"insert": "\n"}])";
    const Delta fromList = rich_content::decodeDeltaFromJsonString(QString::fromStdString(ops));
    const Delta fromObject =
        rich_content::decodeDeltaFromJsonString(QString::fromStdString(R"({"ops": )" + ops + "}"));
    EXPECT_EQ(fromList, fromObject);
    EXPECT_EQ(fromList.length(), 4);
    const auto entries =
        rich_content::extractAuthorTodoEntriesFromDeltaJson(QString::fromStdString(ops));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].offset, 2);

    // Absent or blank text, the wrong shape, an unknown operation, JSON cut short and a negative
    // retain give an empty document instead of an error. The bogus row shows that a bad object
    // also discards the good operation before it, unlike the entries above that are no objects at
    // all.
    for (const std::optional<QString> &broken :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("   ")),
          std::optional<QString>(QStringLiteral("42")),
          std::optional<QString>(QStringLiteral(R"({"ops": 3})")),
          std::optional<QString>(QStringLiteral(R"([{"insert": "a"}, {"bogus": 1}])")),
          std::optional<QString>(QStringLiteral(R"([{"insert": )")),
          std::optional<QString>(QStringLiteral(R"([{"retain": -4}])"))}) {
        SCOPED_TRACE(broken.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(rich_content::decodeDeltaFromJsonString(broken).length(), 0);
    }
}

TEST(AuthorTodoEmbed, PayloadKeysInOrderAndAnUnreadablePayload) {
    const auto embed = rich_content::AuthorTodoEmbed::fromData(
        QStringLiteral("id-1"), 2, QStringLiteral("看\"这里\""), false, -5,
        *rich_content::parseTodoTimestamp(u"2026-12-15T08:00:00.250"));
    // Comparing the payload as text pins the order of the keys as well as their values. Quotes in
    // the content are escaped, while the CJK characters are written as they are.
    EXPECT_EQ(embed.data(), QStringLiteral(R"({"id":"id-1","type_id":2,"content":"看\"这里\"",)"
                                           R"("is_resolved":false,"author_id":-5,)"
                                           R"("created_at":"2026-12-15T08:00:00.250"})"));
    ASSERT_TRUE(embed.todoData());
    EXPECT_EQ(embed.todoData()->at("author_id"), -5);
    EXPECT_EQ(rich_content::readAuthorTodoInsert(embed.insertValue())->content,
              QStringLiteral("看\"这里\""));
    EXPECT_FALSE(rich_content::AuthorTodoEmbed::fromPayload(QStringLiteral("[1]")).todoData());
    EXPECT_FALSE(rich_content::AuthorTodoEmbed::fromPayload(QStringLiteral("{")).todoData());
}

TEST(AuthorTodoEmbed, InsertsOverEitherSelectionOrBeforeTheFinalLineFeed) {
    struct Row {
        const char *name;
        rich_text::TextSelection selection;
        QString before;  // the text before the mark
        QString after;   // the text after it
    };
    // The range between 1 and 3 loses bc in whichever direction it was selected. Without a
    // selection the mark goes to offset 4, so the document still ends with its line feed.
    const Row rows[] = {
        {"forward", {1, 3}, QStringLiteral("a"), QStringLiteral("d\n")},
        {"backward", {3, 1}, QStringLiteral("a"), QStringLiteral("d\n")},
        {"caret", rich_text::TextSelection::collapsed(2), QStringLiteral("ab"),
         QStringLiteral("cd\n")},
        {"none", rich_text::TextSelection::none(), QStringLiteral("abcd"), QStringLiteral("\n")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        rich_text::Controller controller(Delta().insert(QStringLiteral("abcd\n")));
        controller.updateSelection(row.selection);
        rich_content::insertTodoToEditor(controller, QStringLiteral("m"), 1, QStringLiteral("c"),
                                         false, 9, rich_content::currentTodoTimestamp());
        const auto entries = rich_content::extractAuthorTodoEntriesFromDelta(controller.document());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].offset, row.before.size());
        // The mark is one position long, so the caret belongs right behind it: at 2 for the two
        // ranges, 3 for the caret row and 5 without a selection.
        EXPECT_EQ(controller.selection(),
                  rich_text::TextSelection::collapsed(row.before.size() + 1));
        const QString text = controller.document().plainText();
        EXPECT_EQ(text.left(row.before.size()), row.before);
        EXPECT_EQ(text.mid(row.before.size() + 1), row.after);
    }
}

TEST(AuthorTodoTypes, ColoursFromText) {
    const QColor fallback(1, 2, 3);
    struct Row {
        const char *text;
        QColor expected;
    };
    // One leading # and outer blanks are dropped, and six digits get full opacity. Eight digits
    // carry the alpha first, so 80FF0000 is red with alpha 0x80. Three digits are not CSS
    // shorthand: FFF is read as the number 0x00000FFF, giving alpha 0, red 0, green 0x0F and blue
    // 0xFF. A second # is no hex digit and leads to the fallback.
    const Row rows[] = {
        {"#10B981", QColor(0x10, 0xB9, 0x81)},
        {"10B981", QColor(0x10, 0xB9, 0x81)},
        {" #10b981 ", QColor(0x10, 0xB9, 0x81)},
        {"80FF0000", QColor(0xFF, 0, 0, 0x80)},
        {"#FFF", QColor(0, 0x0F, 0xFF, 0)},
        {"", fallback},
        {"#", fallback},
        {"#GG0000", fallback},
        {"##10B981", fallback},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(rich_content::colorForTodoTypeHex(QString::fromUtf8(row.text), fallback),
                  row.expected);
    }
    EXPECT_EQ(rich_content::colorForTodoTypeHex(QString()), QColor(0x4F, 0x46, 0xE5));
}

TEST(AuthorTodoTypes, LookupsAndServerRecords) {
    using rich_content::AuthorTodoTypeOption;
    const std::vector<AuthorTodoTypeOption> types{
        rich_content::defaultAuthorTodoType(),
        {7, QStringLiteral("排版"), QStringLiteral("bug"), QStringLiteral("#10B981"), false}};
    EXPECT_EQ(rich_content::resolveAuthorTodoTypeById(types, 7).name, QStringLiteral("排版"));
    // An unknown id gives the default type, as an empty list does below, so callers need not
    // handle a failed lookup.
    EXPECT_EQ(rich_content::resolveAuthorTodoTypeById(types, 8),
              rich_content::defaultAuthorTodoType());
    EXPECT_EQ(rich_content::resolveAuthorTodoTypeById({}, 7),
              rich_content::defaultAuthorTodoType());
    EXPECT_EQ(rich_content::defaultAuthorTodoType(),
              (AuthorTodoTypeOption{0, QStringLiteral("默认"), QStringLiteral("checklist"),
                                    QStringLiteral("#4F46E5"), true}));

    // Blank parts of a server record are filled in separately: the name gets a text of its own,
    // the icon and colour those of the default type. The last flag stays false, so the result
    // differs from the default type although its id is 0 too.
    protocol::UserTodoType blank;
    blank.name = QStringLiteral("  ");
    EXPECT_EQ(rich_content::authorTodoTypeFromServer(blank),
              (AuthorTodoTypeOption{0, QStringLiteral("自定义类型"), QStringLiteral("checklist"),
                                    QStringLiteral("#4F46E5"), false}));
    protocol::UserTodoType named;
    named.id = 4;
    named.name = QStringLiteral(" 想法 ");
    named.icon = QStringLiteral(" idea ");
    named.color = QStringLiteral("#F59E0B");
    EXPECT_EQ(rich_content::authorTodoTypeFromServer(named),
              (AuthorTodoTypeOption{4, QStringLiteral("想法"), QStringLiteral("idea"),
                                    QStringLiteral("#F59E0B"), false}));

    EXPECT_EQ(rich_content::iconDataForTodoTypeKey(QStringLiteral("idea")),
              ui::IconKind::lightbulb);
    EXPECT_EQ(rich_content::iconDataForTodoTypeKey(QStringLiteral("unknown")),
              ui::IconKind::checklist);
}

TEST(AuthorTodoAuthor, HashIsFnv1aOfTheUuidText) {
    // The 32-bit hash is returned as a signed number, so values from the upper half come out
    // negative, as the next one does.
    EXPECT_EQ(
        rich_content::todoAuthorIdHash(QStringLiteral("00000000-0000-4000-8000-0000000005a1")),
        986275492);
    EXPECT_EQ(
        rich_content::todoAuthorIdHash(QStringLiteral("6f1c2d3e-4b5a-4c7d-8e9f-a0b1c2d3e4f5")),
        -2064141263);
    // Empty text runs no round of the hash and leaves the FNV-1a offset basis 2166136261, which
    // read as a signed 32-bit number is -2128831035.
    EXPECT_EQ(rich_content::todoAuthorIdHash(QString()), -2128831035);
}

}  // namespace
