#pragma once

// The sources of image and video embeds, and the rewriting of media embeds into references to
// stored media. A stored-media reference is "cos://<scope id>/<media key>": the scope is the
// problem content (or node) under which the key was stored, the key that of an item of the same
// field's media list.

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

class QRegularExpression;

namespace protocol {
struct CosIndex;
}  // namespace protocol

namespace rich_content {

namespace detail {
// A canonical UUID text (8-4-4-4-12 hexadecimal digits of either case), anchored at both ends.
const QRegularExpression &uuidRegex();
}  // namespace detail

struct CosReference {
    QString scopeId;  // as written; only a hint, never checked
    QString mediaKey;
    friend bool operator==(const CosReference &, const CosReference &) = default;
};

// "cos://" + scope id (lower case, without braces) + "/" + key.
QString buildCosReference(const QUuid &scopeId, const QString &mediaKey);

// The reference `source` holds: it begins with "cos://" and the first "/" after that is neither
// the first nor the last character of the rest; the key is all after that "/". None otherwise.
std::optional<CosReference> readCosReference(const QString &source);

// Rewrites the custom embeds keyed by a media UUID into "image" or "video" embeds of their
// stored-media reference under `scopeId`; the type comes from the embed's own "type" or from the
// key sets (video first). Every other operation stays as it is. Returns `operations` itself when
// nothing was rewritten, so callers can tell and a document without media is not rebuilt.
std::shared_ptr<const nlohmann::ordered_json>
transformCosEmbedsInDeltaOps(const std::shared_ptr<const nlohmann::ordered_json> &operations,
                             const QSet<QString> &imageKeys, const QSet<QString> &videoKeys,
                             const QUuid &scopeId);

// The same with the key sets of a field's media list: its "image" items and its "video" items.
std::shared_ptr<const nlohmann::ordered_json>
transformCosEmbedsInDeltaOps(const std::shared_ptr<const nlohmann::ordered_json> &operations,
                             const QList<std::shared_ptr<protocol::CosIndex>> &media,
                             const QUuid &scopeId);

}  // namespace rich_content
