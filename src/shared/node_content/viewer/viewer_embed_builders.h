#pragma once

// The embeds of the learner's read-only views: pictures (a tap opens the zoom page), videos,
// node chips, formulas and to-do marks. The section preview and the rollback pane show the same
// set with their chips inert.

#include "lib/rich_text/editor/embed_builder.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace state {
class Container;
}

namespace node_content {

class NodeTitleButton;

// A press on a node chip: the token it names and the chip pressed (the view context of what the
// press starts). The views that know where a node leads give one; the others give none.
using NodeTapHandler = std::function<void(const QString &token, QWidget *pressed)>;

// The payload of a "nodes" embed as the learner's views read it: JSON text of an object with
// optional "token" and "title" texts. None when the data is no text, no JSON object or a member
// has another type.
struct ViewerNodeRef {
    std::optional<QString> token;
    std::optional<QString> title;
};
std::optional<ViewerNodeRef> readViewerNodeRef(const delta::Json &data);

namespace detail {

// The node's dot and a secondary button with its title on one line; disabled without a press
// action.
class ViewerNodeChip : public QWidget {
    Q_OBJECT

public:
    ViewerNodeChip(const QString &title, std::function<void()> onPressed,
                   QWidget *parent = nullptr);
    QAbstractButton *button() const;
    // The title as the button draws it ("未知节点" and "节点数据错误" included).
    const QString &title() const { return title_; }

private:
    QString title_;
    NodeTitleButton *button_;
};

}  // namespace detail

class ViewerNodesEmbedBuilder : public rich_text::EmbedBuilder {
public:
    explicit ViewerNodesEmbedBuilder(NodeTapHandler onNodeTap = {});
    std::string key() const override { return "nodes"; }
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    bool enableNodeTap() const { return bool(onNodeTap_); }

private:
    NodeTapHandler onNodeTap_;
};

// Made anew on every call: the standard picture builder whose tap opens the zoom page, the video
// builder of the application's player, then the node chips (pressing with `onNodeTap`, inert
// without), formulas and to-do marks, neither with a tap. `container` gives the to-do marks
// their signed-in user.
rich_text::EmbedBuilders buildViewerEmbedBuilders(std::weak_ptr<state::Container> container,
                                                  NodeTapHandler onNodeTap = {});

}  // namespace node_content
