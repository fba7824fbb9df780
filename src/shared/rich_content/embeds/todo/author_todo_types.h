#pragma once

// To-do types: the built-in default and the author's own, kept on the server. The catalog is
// loaded once per session and reloaded after a type is created or deleted; its users never see
// it fail: loading or failed, it is the default type alone.

#include "lib/state/async.h"
#include "lib/state/state.h"
#include "lib/ui/icon_kind.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace protocol {
struct UserTodoType;
}

namespace rich_content {

struct AuthorTodoTypeOption {
    std::int64_t id = 0;
    QString name;
    QString iconKey;
    QString colorHex;
    bool isDefault = false;

    friend bool operator==(const AuthorTodoTypeOption &, const AuthorTodoTypeOption &) = default;
};

// (0, "默认", "checklist", "#4F46E5", default).
const AuthorTodoTypeOption &defaultAuthorTodoType();
// Blank fields take "自定义类型", "checklist" and "#4F46E5"; no id reads as 0.
AuthorTodoTypeOption authorTodoTypeFromServer(const protocol::UserTodoType &type);

// The six icon keys, in the order the create dialog offers them.
const std::vector<QString> &todoTypeIconKeys();
// The icon of a key; any other key (or none) shows the checklist.
ui::IconKind iconDataForTodoTypeKey(const QString &key);
// "#RRGGBB", "RRGGBB" (opaque) or "AARRGGBB"; the fallback (else #4F46E5) for blank or
// non-hexadecimal text. Other lengths are read as they stand, alpha included.
QColor colorForTodoTypeHex(const QString &text, std::optional<QColor> fallback = std::nullopt);
// The first option with the id; the default type when none has it.
const AuthorTodoTypeOption &
resolveAuthorTodoTypeById(const std::vector<AuthorTodoTypeOption> &types, std::int64_t id);

using AuthorTodoTypes = std::vector<AuthorTodoTypeOption>;
// The default type, then the author's types in the server's order (those without an id left
// out). Kept for the session.
extern const state::FutureProvider<AuthorTodoTypes> authorTodoTypeCatalogProvider;
// The catalog as its users see it: its list, or the default type alone while it loads.
AuthorTodoTypes authorTodoTypesOf(const state::AsyncValue<AuthorTodoTypes> &catalog);

// Creates a type on the server and reloads the catalog; a failure reaches the caller and leaves
// the catalog as it was.
QCoro::Task<AuthorTodoTypeOption> createAuthorTodoType(std::shared_ptr<state::Container> container,
                                                       QString name, QString iconKey,
                                                       QString colorHex);
QCoro::Task<> deleteAuthorTodoType(std::int64_t id, std::shared_ptr<state::Container> container);

}  // namespace rich_content
