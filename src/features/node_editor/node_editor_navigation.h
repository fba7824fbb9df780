#pragma once

// Opening the node editor as a page of its own: the route pushed on the navigator of the view
// that asks, the page with its header and back button around a scrolling `NodeEditPage`, and
// whether the detached-toolbar overlay serves it.

#include "features/node_editor/editor/node_editor.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;

namespace app {
class FBackButton;
}  // namespace app

namespace ui {
class Header;
}  // namespace ui

namespace node_editor {

// The header's title and the back button's question, by the node's case: a section (also
// under a parent), a child node, a problem node.
struct NodeEditPageHeading {
    QString title;
    QString backConfirmation;
};
NodeEditPageHeading nodeEditPageHeading(const node_editing::ContentInitArgs &args,
                                        const std::optional<NodeEditRequest> &request);

// True on every window size.
bool shouldEnableNodeEditorOverlay(QWidget *context);

class NodeEditPageScaffold : public QWidget {
    Q_OBJECT

public:
    NodeEditPageScaffold(node_editing::ContentInitArgsPtr args, NodeSaveCallback onSave,
                         std::optional<NodeEditRequest> request,
                         std::shared_ptr<state::Container> container, QWidget *parent = nullptr);

    ui::Header *header() const { return header_; }
    app::FBackButton *backButton() const { return backButton_; }
    QScrollArea *scrollArea() const { return scrollArea_; }
    NodeEditPage *page() const { return page_; }

private:
    ui::Header *header_;
    app::FBackButton *backButton_;
    QScrollArea *scrollArea_;
    NodeEditPage *page_;
};

// Pushes the node editor, inside an overlay host, on the router of the page stack `context` sits
// in; completes when the page leaves, after a save or on back. Throws state::StateError outside a
// page stack.
QCoro::Task<> openNodeEditor(node_editing::ContentInitArgsPtr args, QWidget *context,
                             NodeSaveCallback onSave,
                             std::optional<NodeEditRequest> request = std::nullopt);

}  // namespace node_editor
