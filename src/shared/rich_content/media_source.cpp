#include "shared/rich_content/media_source.h"

#include "lib/delta/delta.h"
#include "lib/rich_text/json_text.h"
#include "protocol/features/storage/storage.h"
#include "shared/rich_content/media_scheme_internal.h"

#include <QRegularExpression>

#include <string>

namespace rich_content {

using delta::Json;

namespace {

using detail::cosScheme;

// none marks a UUID key whose kind neither the embed nor the key sets tell; such an embed is left
// alone.
enum class MediaKind { none, image, video };

// The "type" a media embed's value names, when the value is JSON of an object with a non-empty
// "type" text.
QString declaredType(const std::string &value) {
    if (value.empty())
        return {};
    // Text that is no JSON object is no error: it gives an empty type, and the key sets alone then
    // decide the kind.
    const std::optional<Json> parsed = rich_text::parseJson(value);
    if (!parsed || !parsed->is_object())
        return {};
    const auto type = parsed->find("type");
    if (type == parsed->end() || !type->is_string())
        return {};
    return rich_text::jsonText(type->get<std::string>());
}

// The inner object of a custom embed, when the operation's insert is one.
std::optional<Json> customEmbed(const Json &operation) {
    // The custom embed is JSON within JSON: "insert" is an object whose "custom" member is text
    // that has to be parsed again. Plain text inserts are strings and drop out at the first check.
    const auto insert = operation.find("insert");
    if (insert == operation.end() || !insert->is_object())
        return std::nullopt;
    const auto custom = insert->find("custom");
    if (custom == insert->end() || !custom->is_string() || custom->get<std::string>().empty())
        return std::nullopt;
    std::optional<Json> inner = rich_text::parseJson(custom->get<std::string>());
    if (!inner || !inner->is_object() || inner->empty())
        return std::nullopt;
    return inner;
}

// The rewritten operation, or none when `operation` is no media embed of a known kind.
std::optional<Json> rewritten(const Json &operation, const QSet<QString> &imageKeys,
                              const QSet<QString> &videoKeys, const QString &scope) {
    if (!operation.is_object())
        return std::nullopt;
    const std::optional<Json> inner = customEmbed(operation);
    if (!inner)
        return std::nullopt;
    // The first entry with a text value and a UUID key decides the outcome. Entries before it that
    // lack either are passed over, and those after it are not looked at, even when its kind stays
    // unknown.
    for (auto entry = inner->begin(); entry != inner->end(); ++entry) {
        if (!entry.value().is_string())
            continue;
        const QString key = rich_text::jsonText(entry.key());
        if (!detail::uuidRegex().match(key).hasMatch())
            continue;
        const QString type = declaredType(entry.value().get<std::string>());
        MediaKind kind = MediaKind::none;
        // Either sign of a video wins over both signs of an image: an embed that declares "image"
        // but whose key is in videoKeys becomes a video.
        if (type == u"video" || videoKeys.contains(key))
            kind = MediaKind::video;
        else if (type == u"image" || imageKeys.contains(key))
            kind = MediaKind::image;
        if (kind == MediaKind::none)
            return std::nullopt;
        // Starts from the whole operation and replaces only "insert", so other members, such as
        // the attributes that carry an image's style, are kept.
        Json copy = operation;
        copy["insert"] = Json::object({{kind == MediaKind::video ? "video" : "image",
                                        (cosScheme + scope + u'/' + key).toStdString()}});
        return copy;
    }
    return std::nullopt;
}

}  // namespace

const QRegularExpression &detail::uuidRegex() {
    // Compiled at the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
                       "[0-9a-fA-F]{12}")));
    return pattern;
}

// A UUID text has no slash, so the first "/" after the scheme always ends the scope and
// readCosReference gets the key back unchanged.
QString buildCosReference(const QUuid &scopeId, const QString &mediaKey) {
    return cosScheme + scopeId.toString(QUuid::WithoutBraces) + u'/' + mediaKey;
}

std::optional<CosReference> readCosReference(const QString &source) {
    if (!source.startsWith(cosScheme))
        return std::nullopt;
    const QString rest = source.mid(cosScheme.size());
    const qsizetype slash = rest.indexOf(u'/');
    if (slash <= 0 || slash == rest.size() - 1)
        return std::nullopt;
    return CosReference{rest.left(slash), rest.mid(slash + 1)};
}

std::shared_ptr<const Json>
transformCosEmbedsInDeltaOps(const std::shared_ptr<const Json> &operations,
                             const QSet<QString> &imageKeys, const QSet<QString> &videoKeys,
                             const QUuid &scopeId) {
    // Null, or JSON that is no array, is handed back as it came.
    if (!operations || !operations->is_array())
        return operations;
    const QString scope = scopeId.toString(QUuid::WithoutBraces);
    // The result list is only built from the first rewritten operation on.
    std::shared_ptr<Json> result;
    for (std::size_t index = 0; index < operations->size(); ++index) {
        const Json &operation = (*operations)[index];
        std::optional<Json> changed = rewritten(operation, imageKeys, videoKeys, scope);
        if (!changed) {
            if (result)
                result->push_back(operation);
            continue;
        }
        // At the first change the untouched operations before it are copied over. With the first
        // change at index 2, operations 0 and 1 are copied here, and from then on each round adds
        // exactly one, so length and order match the input.
        if (!result) {
            result = std::make_shared<Json>(Json::array());
            for (std::size_t before = 0; before < index; ++before)
                result->push_back((*operations)[before]);
        }
        result->push_back(std::move(*changed));
    }
    if (!result)
        return operations;
    return result;
}

std::shared_ptr<const nlohmann::ordered_json>
transformCosEmbedsInDeltaOps(const std::shared_ptr<const nlohmann::ordered_json> &operations,
                             const QList<std::shared_ptr<protocol::CosIndex>> &media,
                             const QUuid &scopeId) {
    QSet<QString> imageKeys;
    QSet<QString> videoKeys;
    for (const auto &item : media) {
        // Items of another type go into neither set; an embed with such a key is rewritten only if
        // it declares its own type.
        if (item->contentType == QLatin1String("image"))
            imageKeys.insert(item->stringUuidKey);
        else if (item->contentType == QLatin1String("video"))
            videoKeys.insert(item->stringUuidKey);
    }
    return transformCosEmbedsInDeltaOps(operations, imageKeys, videoKeys, scopeId);
}

}  // namespace rich_content
