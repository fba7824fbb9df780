#pragma once

// The rules behind a section introduction's media: which pending uploads are the section's,
// the signature that tells when they changed, which stored media to sign again on entering a
// node or once an upload is confirmed, and which key a removed "cos://" image names. Pure
// functions over the media list; the section editor runs them.

#include "features/node_editor/editor/editor_branches.h"
#include "services/node_editing/pending_media.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace node_editor {

// This node's introduction uploads, in map order.
QList<node_editing::PendingMediaUpload>
sectionPendingUploads(const node_editing::PendingMediaMap &pending, const QUuid &nodeId);

// Their embed ids.
QSet<QString> sectionPendingKeys(const QList<node_editing::PendingMediaUpload> &uploads);

// Each upload as embed id, ":" and status name; sorted and joined with "|".
QString sectionPendingSignature(const QList<node_editing::PendingMediaUpload> &uploads);

// The entries that are no pending upload, in list order.
SectionMediaList sectionResignTargetsOnNodeEnter(const SectionMediaList &media,
                                                 const QSet<QString> &pendingKeys);

// The entries whose key left the pending set and that still have no URL, in list order; none
// when no key left it.
SectionMediaList sectionResignTargetsOnPendingPromoted(const SectionMediaList &media,
                                                       const QSet<QString> &currentKeys,
                                                       const QSet<QString> &previousKeys);

// The media key of a stored "cos://<scope>/<key>" image: the text after the first "/" that is
// neither the first nor the last character after "cos://"; none for anything else.
std::optional<QString> sectionCosKeyOfImageUrl(const QString &url);

// The list without the entries of that key.
SectionMediaList withoutSectionMediaKey(const SectionMediaList &media, const QString &key);

// Equal field by field, element by element.
bool sameSectionMedia(const SectionMediaList &a, const SectionMediaList &b);

// Full copies of the node's introduction media; empty when it has none.
SectionMediaList copyIntroMedia(const protocol::ServerNode &node);

}  // namespace node_editor
