// Arbitrary text as a stored document and as an insert value: reading never throws, every mark
// found has a trimmed, non-empty id, offsets rise inside the document, a mark's id finds it or
// an earlier mark of the same id, and the count agrees with the entries. Aborts otherwise.

#include "lib/rich_text/json_text.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using rich_content::Json;

void require(bool holds, const char *what) {
    if (holds)
        return;
    std::fprintf(stderr, "todo_reader_fuzz: %s\n", what);
    std::abort();
}

void checkMark(const std::optional<rich_content::AuthorTodoData> &mark) {
    if (!mark)
        return;
    require(!mark->id.isEmpty(), "a mark without an id");
    require(mark->id == mark->id.trimmed(), "an untrimmed id");
    require(mark->content == mark->content.trimmed(), "untrimmed content");
    if (mark->createdAt)
        require(mark->createdAt->microseconds >= 0 && mark->createdAt->microseconds < 1000,
                "microseconds out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const delta::Delta document = rich_content::decodeDeltaFromJsonString(text);
    const auto entries = rich_content::extractAuthorTodoEntriesFromDelta(document);
    qsizetype previous = -1;
    int unresolved = 0;
    for (const auto &entry : entries) {
        checkMark(entry.data);
        require(entry.offset > previous, "offsets do not rise");
        require(entry.offset < document.length(), "an offset past the document");
        previous = entry.offset;
        unresolved += entry.data.isResolved ? 0 : 1;
        const auto found = rich_content::findTodoOffsetInDelta(document, entry.data.id);
        require(found && *found <= entry.offset, "a mark its id does not find");
    }
    require(rich_content::countUnresolvedTodosInDelta(document) == unresolved,
            "the count disagrees with the entries");

    // The text as an insert value, and wrapped in each envelope.
    if (const std::optional<Json> value = rich_text::parseJson(text))
        checkMark(rich_content::readAuthorTodoInsert(*value));
    const std::string raw = text.toStdString();
    checkMark(rich_content::readAuthorTodoInsert(Json{{"custom", raw}}));
    checkMark(rich_content::readAuthorTodoInsert(Json{{"author_todo", raw}}));
    checkMark(
        rich_content::readAuthorTodoInsert(Json{{"custom", Json{{"author_todo", raw}}.dump()}}));
    return 0;
}
