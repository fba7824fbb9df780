#pragma once

// A to-do mark's embed: the payload object written with its keys in a fixed order and carried
// in the custom envelope, and inserting a new mark into an editor.

#include "lib/rich_text/controller.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace rich_content {

class AuthorTodoEmbed {
public:
    static AuthorTodoEmbed fromData(const QString &id, std::int64_t typeId, const QString &content,
                                    bool isResolved, std::int64_t authorId,
                                    const TodoTimestamp &createdAt);
    // From a payload's text as stored.
    static AuthorTodoEmbed fromPayload(QString payload);

    // The payload text: "id", "type_id", "content", "is_resolved", "author_id", "created_at".
    const QString &data() const { return payload_; }
    // The payload as an object; none when the text is not that of a JSON object.
    std::optional<Json> todoData() const;
    // {"custom": "{\"author_todo\": <payload text>}"}
    Json insertValue() const;

private:
    explicit AuthorTodoEmbed(QString payload)
        : payload_(std::move(payload)) {}
    QString payload_;
};

// A new mark over the selection (either direction), the caret after it; without a selection,
// before the document's final line feed.
void insertTodoToEditor(rich_text::Controller &controller, const QString &id, std::int64_t typeId,
                        const QString &content, bool isResolved, std::int64_t authorId,
                        const TodoTimestamp &createdAt);

}  // namespace rich_content
