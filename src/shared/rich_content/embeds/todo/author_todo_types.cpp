/*
 * Turns the server's to-do types into options that are ready to show and puts the built-in default
 * in front of them. The catalog provider reads the protocol client, converts the records it gets
 * and falls back to the default alone when the load throws. Creating or deleting a type first
 * awaits the server and then invalidates that provider. Lookups by id, icon key and colour text
 * end in a fallback, so a mark with an unknown type can still be drawn.
 */
#include "shared/rich_content/embeds/todo/author_todo_types.h"

#include "protocol/client/client.h"
#include "protocol/features/user/user.h"
#include "services/core/core_providers.h"

#include <utility>

namespace rich_content {
namespace {

const QString defaultColorHex = QStringLiteral("#4F46E5");
const QString checklistKey = QStringLiteral("checklist");

}  // namespace

// The option is a function-local static, so references to it stay valid for the rest of the run;
// resolveAuthorTodoTypeById relies on that when no id matches.
const AuthorTodoTypeOption &defaultAuthorTodoType() {
    static const AuthorTodoTypeOption type{0, QStringLiteral("默认"), checklistKey, defaultColorHex,
                                           true};
    return type;
}

AuthorTodoTypeOption authorTodoTypeFromServer(const protocol::UserTodoType &type) {
    // Text is trimmed before the test, so " bug " becomes "bug" and a text of spaces alone takes
    // the fallback.
    const auto orElse = [](const QString &text, const QString &fallback) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? fallback : trimmed;
    };
    return {type.id.value_or(0), orElse(type.name, QStringLiteral("自定义类型")),
            orElse(type.icon, checklistKey), orElse(type.color, defaultColorHex), false};
}

const std::vector<QString> &todoTypeIconKeys() {
    static const std::vector<QString> keys{
        checklistKey,           QStringLiteral("bug"),     QStringLiteral("note"),
        QStringLiteral("idea"), QStringLiteral("warning"), QStringLiteral("flag")};
    return keys;
}

ui::IconKind iconDataForTodoTypeKey(const QString &key) {
    if (key == QLatin1String("bug"))
        return ui::IconKind::bug;
    if (key == QLatin1String("note"))
        return ui::IconKind::note;
    if (key == QLatin1String("idea"))
        return ui::IconKind::lightbulb;
    if (key == QLatin1String("warning"))
        return ui::IconKind::warning;
    if (key == QLatin1String("flag"))
        return ui::IconKind::flag;
    return ui::IconKind::checklist;
}

// "#4F46E5" loses its hash, gains "FF" in front and is read as 0xFF4F46E5, an opaque colour;
// "804F46E5" is read as it stands, with alpha 0x80.
QColor colorForTodoTypeHex(const QString &text, std::optional<QColor> fallback) {
    const QColor otherwise = fallback.value_or(QColor(0x4F, 0x46, 0xE5));
    QString digits = text.trimmed();
    if (digits.isEmpty())
        return otherwise;
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok || digits.isEmpty())
        return otherwise;
    // Longer numbers keep their low 32 bits: "1FF4F46E5" gives FF4F46E5. Past 64 bits the
    // conversion itself fails and the fallback has already been returned.
    const auto bits = std::uint32_t(value & 0xFFFFFFFFu);
    return QColor::fromRgba(bits);
}

// The result refers into the given vector or to the static default, so the vector must outlive it
// and must not be changed meanwhile.
const AuthorTodoTypeOption &
resolveAuthorTodoTypeById(const std::vector<AuthorTodoTypeOption> &types, std::int64_t id) {
    for (const AuthorTodoTypeOption &type : types)
        if (type.id == id)
            return type;
    return defaultAuthorTodoType();
}

const state::FutureProvider<AuthorTodoTypes> authorTodoTypeCatalogProvider(
    "authorTodoTypeCatalogProvider", [](state::Ref &ref) -> QCoro::Task<AuthorTodoTypes> {
        // The default goes in first, so the list is never empty and id 0 resolves to it.
        AuthorTodoTypes types{defaultAuthorTodoType()};
        try {
            const std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
            const auto fetched = co_await client->todoType.getTodoTypes();
            for (const auto &type : fetched) {
                if (!type)
                    continue;
                AuthorTodoTypeOption option = authorTodoTypeFromServer(*type);
                // Id 0 belongs to the default type; a record without an id reads as 0 too and
                // would be a second entry under that id.
                if (option.id != 0)
                    types.push_back(std::move(option));
            }
        } catch (...) {
            // The default type alone: marks still show, and the failure is not the author's.
            types = {defaultAuthorTodoType()};
        }
        co_return AuthorTodoTypes(types);
    });

AuthorTodoTypes authorTodoTypesOf(const state::AsyncValue<AuthorTodoTypes> &catalog) {
    if (catalog.hasValue())
        return *catalog.value();
    return {defaultAuthorTodoType()};
}

// The container and the strings are taken by value, so they live in the coroutine's frame and
// survive the wait for the server.
QCoro::Task<AuthorTodoTypeOption> createAuthorTodoType(std::shared_ptr<state::Container> container,
                                                       QString name, QString iconKey,
                                                       QString colorHex) {
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    const std::shared_ptr<protocol::UserTodoType> created =
        co_await client->todoType.createTodoType(name, iconKey, colorHex);
    // Reached only when the call did not throw. Invalidating before the await could reload a list
    // that lacks the new type.
    container->invalidate(authorTodoTypeCatalogProvider);
    // A null reply gives an empty option with id 0 and isDefault false, which is not equal to the
    // default type.
    co_return created ? authorTodoTypeFromServer(*created) : AuthorTodoTypeOption{};
}

QCoro::Task<> deleteAuthorTodoType(std::int64_t id, std::shared_ptr<state::Container> container) {
    const std::shared_ptr<protocol::Client> client = container->read(app::clientProvider);
    co_await client->todoType.deleteTodoType(id);
    // Comes after the await for the same reason as on creation: an earlier reload could still list
    // the deleted type.
    container->invalidate(authorTodoTypeCatalogProvider);
}

}  // namespace rich_content
