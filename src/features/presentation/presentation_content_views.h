#pragma once

// The pieces of the flow view's content column: the problem buttons, a read-only rich-text view
// of stored content, and the chips of node references inside that content.

#include "lib/rich_text/editor/embed_builder.h"
#include "shared/presentation_state/presentation_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace ui {
class Button;
}

namespace presentation::detail {

using NodeTapped = std::function<void(const presentation_state::NodePtr &node)>;

// One button per problem of the node, flowing into rows; none for a node with at most one
// problem. The selected one is primary, the others outlined.
class ProblemTabs : public QWidget {
    Q_OBJECT

public:
    ProblemTabs(const protocol::ServerNode &node, int selectedIndex,
                std::function<void(int index)> onSelected, QWidget *parent = nullptr);
    const QList<ui::Button *> &buttons() const { return buttons_; }

    // The stored name when it is not blank, else "题目 " and the position from 1.
    static QString labelFor(const protocol::Problem &problem, int index);

private:
    QList<ui::Button *> buttons_;
};

// A stored document shown read-only; its document is made again whenever the text changes.
class PresentationQuillView : public QWidget {
    Q_OBJECT

public:
    PresentationQuillView(const QString &content, rich_text::EmbedBuilders extraBuilders,
                          QWidget *parent = nullptr);
    ~PresentationQuillView() override;

    void setContent(const QString &content);
    const QString &content() const { return content_; }
    // Null while the content cannot be shown.
    rich_text::Editor *editor() const { return editor_; }
    rich_text::Controller *controller() const { return controller_.get(); }
    // The failure text shown instead, empty while the editor shows.
    QString failureText() const;

private:
    void rebuild();

    QString content_;
    rich_text::EmbedBuilders extraBuilders_;
    std::unique_ptr<rich_text::Controller> controller_;
    QVBoxLayout *layout_;
    QPointer<QWidget> shown_;
    rich_text::Editor *editor_ = nullptr;
};

// The "nodes" embed as a chip: the node found in the index (by the lower-cased id) opens on a
// press; one not found is shown disabled; one without an id is a plain badge.
class PresentationNodesEmbedBuilder : public rich_text::EmbedBuilder {
public:
    PresentationNodesEmbedBuilder(presentation_state::IndexPtr index, NodeTapped onNodeTapped);

    std::string key() const override { return "nodes"; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    // What a chip of this data shows: the label, and the node it opens (none when not found).
    struct Chip {
        bool readable = false;
        QString label;
        QString id;
        presentation_state::NodePtr node;
    };
    Chip resolve(const rich_text::EmbedValue &value) const;

private:
    presentation_state::IndexPtr index_;
    NodeTapped onNodeTapped_;
};

}  // namespace presentation::detail
