#pragma once

// Author to-do marks as stored in Delta documents, read leniently: an insert whose value is
// {"author_todo": <payload>} or the custom envelope around it, the payload a JSON object (or its
// text) with "id", "type_id", "content", "is_resolved", "author_id" and "created_at". Nothing
// here fails: an unreadable document is empty, an unreadable insert is no mark, and unreadable
// fields take their defaults. No widgets, so that headless code can count and locate marks.

#include "lib/delta/delta.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace rich_content {

using delta::Json;

inline constexpr const char *authorTodoType = "author_todo";

// A mark's creation time as "created_at" holds it: local time without a zone, or UTC when the
// text ended in "Z" (or named an offset, which is converted). QDateTime stops at milliseconds,
// so the microseconds are kept beside it and written back when not zero.
struct TodoTimestamp {
    QDateTime time;
    int microseconds = 0;  // 0…999, below the milliseconds

    friend bool operator==(const TodoTimestamp &, const TodoTimestamp &) = default;
};

// ISO-8601 date and time (or date alone), with or without a zone designator; none otherwise.
std::optional<TodoTimestamp> parseTodoTimestamp(QStringView text);
// "yyyy-MM-ddTHH:mm:ss.mmm", three more digits when the microseconds are not zero, and "Z" for
// a UTC time.
QString formatTodoTimestamp(const TodoTimestamp &timestamp);
// Now, local, to the millisecond.
TodoTimestamp currentTodoTimestamp();

struct AuthorTodoData {
    QString id;  // trimmed, never empty
    std::int64_t typeId = 0;
    QString content;  // trimmed
    bool isResolved = false;
    std::optional<TodoTimestamp> createdAt;

    friend bool operator==(const AuthorTodoData &, const AuthorTodoData &) = default;
};

struct AuthorTodoDeltaEntry {
    AuthorTodoData data;
    qsizetype offset = 0;

    friend bool operator==(const AuthorTodoDeltaEntry &, const AuthorTodoDeltaEntry &) = default;
};

// The text form of any value ("id" may come as a number): a text as it is, others as compact
// JSON; none for null and for values nested too deep to write.
std::optional<QString> todoTextForm(const Json &value);

// The lenient value readers behind the marks.
std::optional<std::int64_t> readTodoInteger(const Json &value);
std::optional<bool> readTodoBoolean(const Json &value);
// An object as it is, or a non-empty text that parses to an object.
std::optional<Json> readTodoObject(const Json &value);

// The mark an insert value holds, bare or in the custom envelope; none when it is no mark.
std::optional<AuthorTodoData> readAuthorTodoInsert(const Json &insertValue);

// A stored document: a list of operations, or an object whose "ops" is one. Elements that are
// not objects are dropped; anything unreadable gives an empty Delta.
delta::Delta decodeDeltaFromJsonString(const std::optional<QString> &text);

std::vector<AuthorTodoDeltaEntry> extractAuthorTodoEntriesFromDelta(const delta::Delta &document);
std::vector<AuthorTodoDeltaEntry>
extractAuthorTodoEntriesFromDeltaJson(const std::optional<QString> &text);
int countUnresolvedTodosInDelta(const delta::Delta &document);
// The offset of the first mark with this id (trimmed); none for an empty id.
std::optional<qsizetype> findTodoOffsetInDelta(const delta::Delta &document, const QString &id);

// "author_id" of the marks an author writes: 32-bit FNV-1a (offset basis 0x811C9DC5, prime
// 0x01000193) over the UTF-8 bytes of the author id's canonical UUID text (lower case, no
// braces), the 32 bits read as a signed integer. Stable across runs and platforms; marks whose
// author id was hashed another way are not recognised as their author's.
std::int32_t todoAuthorIdHash(const QString &authorIdText);

}  // namespace rich_content
