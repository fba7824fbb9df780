/*
 * Filters and compares a section's media list by entry key, matching it against the embed ids of
 * the node's pending uploads. The uploads are picked from the pending map first; their ids then
 * decide the targets on entering a node, and two successive id sets decide the targets on
 * promotion. No state is kept here, so the caller has to hold the previous key set itself. The
 * filters leave null entries out of their results.
 */
#include "features/node_editor/editor/section/section_media.h"

#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "shared/node_content/problem_quill_notifier.h"

#include <QStringList>

namespace node_editor {

namespace {

const QString cosScheme = QStringLiteral("cos://");

// An absent URL and an empty one both count as having none.
bool hasUrl(const protocol::CosIndex &item) {
    return item.stringUrl && !item.stringUrl->isEmpty();
}

}  // namespace

QList<node_editing::PendingMediaUpload>
sectionPendingUploads(const node_editing::PendingMediaMap &pending, const QUuid &nodeId) {
    QList<node_editing::PendingMediaUpload> uploads;
    for (const QString &key : pending.keys())
        if (const node_editing::PendingMediaUpload *upload = pending.find(key);
            upload && upload->matchesSectionNode(nodeId))
            uploads.push_back(*upload);
    return uploads;
}

QSet<QString> sectionPendingKeys(const QList<node_editing::PendingMediaUpload> &uploads) {
    QSet<QString> keys;
    for (const auto &upload : uploads)
        keys.insert(upload.embedId);
    return keys;
}

QString sectionPendingSignature(const QList<node_editing::PendingMediaUpload> &uploads) {
    QStringList parts;
    parts.reserve(uploads.size());
    for (const auto &upload : uploads)
        parts.push_back(upload.embedId + QLatin1Char(':') +
                        node_editing::pendingMediaStatusName(upload.status));
    // Sorting makes the text independent of the map's order: the same uploads with the same
    // statuses give the same signature.
    parts.sort();
    return parts.join(QLatin1Char('|'));
}

SectionMediaList sectionResignTargetsOnNodeEnter(const SectionMediaList &media,
                                                 const QSet<QString> &pendingKeys) {
    SectionMediaList targets;
    for (const auto &item : media)
        if (item && !pendingKeys.contains(item->stringUuidKey))
            targets.push_back(item);
    return targets;
}

SectionMediaList sectionResignTargetsOnPendingPromoted(const SectionMediaList &media,
                                                       const QSet<QString> &currentKeys,
                                                       const QSet<QString> &previousKeys) {
    // subtract changes the set it is called on, hence the copy. With previous {a, b} and current
    // {b, c} this leaves {a}; c is new and does not count.
    const QSet<QString> promoted = QSet<QString>(previousKeys).subtract(currentKeys);
    SectionMediaList targets;
    if (promoted.isEmpty())
        return targets;
    for (const auto &item : media)
        if (item && promoted.contains(item->stringUuidKey) && !hasUrl(*item))
            targets.push_back(item);
    return targets;
}

std::optional<QString> sectionCosKeyOfImageUrl(const QString &url) {
    if (!url.startsWith(cosScheme))
        return std::nullopt;
    const QString rest = url.mid(cosScheme.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == rest.size() - 1)
        return std::nullopt;
    return rest.mid(slash + 1);
}

SectionMediaList withoutSectionMediaKey(const SectionMediaList &media, const QString &key) {
    SectionMediaList kept;
    for (const auto &item : media)
        if (item && item->stringUuidKey != key)
            kept.push_back(item);
    return kept;
}

bool sameSectionMedia(const SectionMediaList &a, const SectionMediaList &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype position = 0; position < a.size(); ++position) {
        const auto &left = a[position];
        const auto &right = b[position];
        // The same object, or null on both sides, needs no field comparison.
        if (left == right)
            continue;
        if (!left || !right)
            return false;
        // localCosIndex counts by presence alone: two entries whose local indexes differ in
        // content still compare equal.
        if (left->stringUuidKey != right->stringUuidKey || left->stringUrl != right->stringUrl ||
            left->contentType != right->contentType || left->fileSize != right->fileSize ||
            left->uploadFee != right->uploadFee ||
            bool(left->localCosIndex) != bool(right->localCosIndex))
            return false;
    }
    return true;
}

SectionMediaList copyIntroMedia(const protocol::ServerNode &node) {
    SectionMediaList copies;
    if (!node.introBodyCosIndexes)
        return copies;
    for (const auto &item : *node.introBodyCosIndexes)
        if (item)
            copies.push_back(node_content::copyCosIndex(*item));
    return copies;
}

}  // namespace node_editor
