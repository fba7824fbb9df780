#pragma once

// A Delta document shown read-only, from its stored JSON text (a list of operations or an
// object with "ops"), with the learner's embeds; text that cannot be read shows nothing and
// takes no room.

#include "lib/delta/delta.h"
#include "shared/node_content/viewer/viewer_embed_builders.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace state {
class Container;
}

namespace node_content {

namespace detail {

// The operation list of decoded Delta JSON: a list itself, or an object's "ops" list. Throws
// protocol::FormatError "Unsupported delta json" for anything else.
delta::Json extractQuillOpsJson(const delta::Json &decoded);

// A read-only controller, its selection at 0, on the document of the text; none when the text
// is not JSON, has another shape, holds no operation or any operation but an insert.
std::unique_ptr<rich_text::Controller> buildReadonlyControllerFromDeltaJson(const QString &text);

// The editor of the read-only views inside its context-menu region: `editor` receives it.
QWidget *buildReadonlyRegion(rich_text::Controller *controller,
                             rich_text::EmbedBuilders embedBuilders,
                             std::shared_ptr<const rich_text::EmbedBuilder> unknownEmbedBuilder,
                             rich_text::Editor *&editor, QWidget *parent);

}  // namespace detail

class QuillContentView : public QWidget {
    Q_OBJECT

public:
    // Without `onNodeTap` the node chips do nothing.
    explicit QuillContentView(const QString &deltaJson, NodeTapHandler onNodeTap = {},
                              QWidget *parent = nullptr);
    ~QuillContentView() override;

    // The same text keeps the controller (and the reader's selection); another one replaces it.
    void setDeltaJson(const QString &deltaJson);
    const QString &deltaJson() const { return deltaJson_; }
    // None when the text could not be read.
    rich_text::Editor *editor() const;
    rich_text::Controller *controller() const { return controller_.get(); }

protected:
    bool event(QEvent *event) override;

private:
    void load();
    // The editor again: the embed builders hold the provider container found now.
    void rebuildEditor();
    void dropController();

    QString deltaJson_;
    NodeTapHandler onNodeTap_;
    std::unique_ptr<rich_text::Controller> controller_;
    QPointer<QWidget> region_;
    QPointer<rich_text::Editor> editor_;
    std::weak_ptr<state::Container> builtWith_;
};

}  // namespace node_content
