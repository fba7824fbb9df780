#include "shared/rich_content/embeds/todo/author_todo_embed.h"

#include "lib/rich_text/json_text.h"

#include <algorithm>

namespace rich_content {

AuthorTodoEmbed AuthorTodoEmbed::fromData(const QString &id, std::int64_t typeId,
                                          const QString &content, bool isResolved,
                                          std::int64_t authorId, const TodoTimestamp &createdAt) {
    Json payload = Json::object();
    payload["id"] = id.toStdString();
    payload["type_id"] = typeId;
    payload["content"] = content.toStdString();
    payload["is_resolved"] = isResolved;
    payload["author_id"] = authorId;
    payload["created_at"] = formatTodoTimestamp(createdAt).toStdString();
    return AuthorTodoEmbed(QString::fromStdString(rich_text::compactJson(payload)));
}

AuthorTodoEmbed AuthorTodoEmbed::fromPayload(QString payload) {
    return AuthorTodoEmbed(std::move(payload));
}

std::optional<Json> AuthorTodoEmbed::todoData() const {
    std::optional<Json> parsed = rich_text::parseJson(payload_);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

Json AuthorTodoEmbed::insertValue() const {
    Json inner = Json::object();
    // The payload goes in as a string, not as a nested object, and the envelope's value is a
    // string again, so a reader parses twice to reach the fields.
    inner[authorTodoType] = payload_.toStdString();
    Json envelope = Json::object();
    envelope["custom"] = rich_text::compactJson(inner);
    return envelope;
}

void insertTodoToEditor(rich_text::Controller &controller, const QString &id, std::int64_t typeId,
                        const QString &content, bool isResolved, std::int64_t authorId,
                        const TodoTimestamp &createdAt) {
    const delta::Delta embed = delta::Delta().insertEmbed(
        AuthorTodoEmbed::fromData(id, typeId, content, isResolved, authorId, createdAt)
            .insertValue());
    const rich_text::TextSelection selection = controller.selection();
    // The offset just before the final line feed: a length of 12 gives 11, and a length of 0 stays
    // at 0 instead of giving -1.
    const qsizetype last = std::max<qsizetype>(0, controller.length() - 1);
    if (!selection.isValid()) {
        controller.replace(last, 0, embed, rich_text::TextSelection::collapsed(last + 1));
        return;
    }
    const qsizetype start = std::clamp<qsizetype>(selection.start(), 0, last);
    const qsizetype length = selection.end() - selection.start();
    controller.replace(start, length, embed, rich_text::TextSelection::collapsed(start + 1));
}

}  // namespace rich_content
