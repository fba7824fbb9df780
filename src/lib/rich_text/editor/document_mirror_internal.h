#pragma once

// What the mirror's sources share: its state, its embed nodes and the format properties that
// tie the QTextDocument to them. For document_mirror.cpp, mirror_formats.cpp, mirror_lists.cpp
// and mirror_embeds.cpp only.
//
// document_mirror.cpp: the class, the whole document and changes applied in place;
// mirror_formats.cpp: character and block formats from attributes; mirror_lists.cpp: list items
// joined into QTextLists; mirror_embeds.cpp: embed nodes, their views, sizes, baselines and live
// widgets.

#include "lib/rich_text/editor/document_mirror.h"

#include <QObject>
#include <QPointer>
#include <QTextCursor>
#include <QTextFormat>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class QTextBlock;
class QTextDocument;
class QWidget;

namespace rich_text {

// As the controller's header names it; that header is more than these sources need.
using Json = delta::Json;

class EmbedObjectHandler;

namespace detail {

// The object type of an embed's character and the property that names its node.
inline constexpr int embedObjectType = QTextFormat::UserObject + 1;
inline constexpr int embedIdProperty = QTextFormat::UserProperty + 1;
// On a block format and its list's format: which items may share a list ("kind/indent"); and
// on the block format the indent alone.
inline constexpr int listKeyProperty = QTextFormat::UserProperty + 2;
inline constexpr int listIndentProperty = QTextFormat::UserProperty + 3;
// The text font around an embed whose own format's font only serves to place it (see
// alignInTheMiddle).
inline constexpr int embedTextFontProperty = QTextFormat::UserProperty + 4;

class UnknownEmbedBuilder final : public EmbedBuilder {
public:
    std::string key() const override { return {}; }
    std::unique_ptr<EmbedView> build(const EmbedContext &context) const override;
};

class MirrorEmbedNode final : public EmbedNode {
public:
    const Json &insertValue() const override { return insertValue_; }
    const EmbedValue &value() const override { return value_; }
    const Json &attributes() const override { return attributes_; }
    qsizetype offset() const override { return removed ? -1 : cursor.position(); }

    quint64 id = 0;
    Json insertValue_;
    EmbedValue value_;
    Json attributes_;
    // Sits just before the object character; the document moves it with edits.
    QTextCursor cursor;
    bool removed = false;
    const EmbedBuilder *builder = nullptr;
    bool block = false;
    std::unique_ptr<EmbedView> view;
    // A live view's widget; `live` stays true while the view lives, whoever deletes the widget.
    QPointer<QWidget> widget;
    bool live = false;
    // The size the layout was last given, and where the view's own rectangle lies in it.
    QSizeF size;
    qreal viewHeight = 0;
    qreal descent = 0;
};

// How an inline embed with a descent sits in its line. Qt's document layout gives an inline
// object no descent unless it is aligned in the middle; so an embed that reaches no deeper than
// the text hangs below its rectangle into the text's descent, and a deeper one is aligned in the
// middle with a font that gives it exactly its descent. Qt draws a middle-aligned object centred
// in its line; the painter moves it back onto the baseline (drawnOffset).
struct Placement {
    bool middle = false;
    qreal height = 0;  // what the layout reserves
    qreal viewHeight = 0;
    qreal descent = 0;
};

// Calls back when the viewport starts deleting its children, before it deletes embed widgets.
class ViewportGuard final : public QObject {
public:
    explicit ViewportGuard(QObject *parent)
        : QObject(parent) {}
    ~ViewportGuard() override {
        if (onDestroyed)
            onDestroyed();
    }
    std::function<void()> onDestroyed;
};

}  // namespace detail

struct DocumentMirror::Impl {
    using MirrorEmbedNode = detail::MirrorEmbedNode;
    using Placement = detail::Placement;

    DocumentMirror *q = nullptr;
    QTextEdit *edit = nullptr;
    QTextDocument *doc = nullptr;
    const EditorConfig *config = nullptr;
    Controller *controller = nullptr;
    delta::Delta document;

    std::unordered_map<quint64, std::unique_ptr<MirrorEmbedNode>> nodes;
    // x-heights of fonts by pixel size (-1: not measured yet), for placing embeds below the
    // baseline.
    mutable std::map<QString, std::vector<int>> xHeights;
    // Removed nodes stay readable (offset -1) for whoever still holds them.
    std::vector<std::unique_ptr<MirrorEmbedNode>> removedNodes;
    quint64 nextId = 1;
    int liveWidgets = 0;
    bool placementQueued = false;
    detail::UnknownEmbedBuilder builtInUnknown;
    EmbedObjectHandler *handler = nullptr;
    QPointer<detail::ViewportGuard> guard;

    // ---- formats (mirror_formats.cpp)

    QColor codeBackground() const;
    QTextCharFormat charFormatFor(const Json &inlineAttributes, const Json &lineAttributes) const;
    QTextBlockFormat blockFormatFor(const Json &lineAttributes) const;

    // ---- lists (mirror_lists.cpp)

    void joinLists(QTextBlock first, int lastNumber);

    // ---- embeds (mirror_embeds.cpp)

    // Registers the object handler that sizes and paints embeds, guards the viewport's embed
    // widgets and places them again when the layout or the scroll position changes.
    void hostEmbeds();
    // Undoes hostEmbeds when the mirror goes: the guard first, so that it calls nothing back,
    // then the views, then the handler.
    void unhostEmbeds();

    QTextCharFormat embedFormat(const MirrorEmbedNode &node, const Json &lineAttributes) const;
    QFont textFontOf(const QTextFormat &format) const;
    Placement placementOf(const MirrorEmbedNode &node, const QFont &textFont,
                          qreal lineWidth) const;
    void alignInTheMiddle(QTextCharFormat &format, const Placement &placement) const;
    int pixelSizeForXHeight(const QFont &font, int xHeight) const;

    MirrorEmbedNode *nodeOf(const QTextFormat &format) const;
    MirrorEmbedNode *nodeAtPosition(qsizetype position) const;
    EmbedContext contextFor(const MirrorEmbedNode &node, const QTextCharFormat &format) const;
    void buildView(MirrorEmbedNode &node, const QTextCharFormat &format);
    void dropView(MirrorEmbedNode &node);
    MirrorEmbedNode *createNode(const delta::Op &op, qsizetype position,
                                const Json &lineAttributes);
    void retire(MirrorEmbedNode &node);
    void removeNode(MirrorEmbedNode *node);
    std::vector<MirrorEmbedNode *> nodesIn(qsizetype start, qsizetype end) const;
    qreal lineWidthAt(int position) const;
    QSizeF sizeOf(MirrorEmbedNode &node, int position, const QTextFormat &format);
    qreal drawnOffset(const MirrorEmbedNode &node) const;
    QRectF documentRectOf(const MirrorEmbedNode &node) const;
    QPointF scrollOffset() const;
    void queuePlacement();
    void placeWidgets();
    void dropAllViews();

    // ---- whole document and changes (document_mirror.cpp)

    void setLine(const QTextBlock &block, const Json &lineAttributes);
    void formatRange(qsizetype start, qsizetype end);
    void insertPiece(QTextCursor &cursor, qsizetype &position, const delta::Op &op,
                     const QString &piece, const Json &lineAttributes);
    void insertEmbed(QTextCursor &cursor, qsizetype &position, const delta::Op &op,
                     const Json &lineAttributes);
    void reset(const delta::Delta &whole);
    bool replacesEverything(const delta::Delta &change) const;
    void apply(const delta::Delta &change);
};

}  // namespace rich_text
