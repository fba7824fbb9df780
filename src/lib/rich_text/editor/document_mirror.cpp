#include "lib/rich_text/editor/document_mirror.h"

#include <QTextEdit>

namespace rich_text {

struct DocumentMirror::Impl {};

DocumentMirror::DocumentMirror(QTextEdit *view, const EditorConfig *, Controller *)
    : QObject(view)
    , d(std::make_unique<Impl>()) {}
DocumentMirror::~DocumentMirror() = default;
void DocumentMirror::reset(const delta::Delta &) {}
void DocumentMirror::apply(const delta::Delta &) {}
const EmbedNode *DocumentMirror::embedAt(qsizetype) const {
    return nullptr;
}
EmbedView *DocumentMirror::viewOf(const EmbedNode *) const {
    return nullptr;
}
QRectF DocumentMirror::rectOf(const EmbedNode *) const {
    return {};
}
const EmbedNode *DocumentMirror::embedAtPoint(QPoint) const {
    return nullptr;
}
QString DocumentMirror::plainText(qsizetype, qsizetype) const {
    return {};
}
QTextCharFormat DocumentMirror::charFormat(const delta::Json &) const {
    return {};
}
void DocumentMirror::rebuildEmbeds() {}

}  // namespace rich_text
