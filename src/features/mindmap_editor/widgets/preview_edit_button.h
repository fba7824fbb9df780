#pragma once

// "编辑" in the header of a node preview: opens the node editor on the node and problem the
// preview shows; a save commits the node to the session and shows it in the preview at once.

#include "services/node_editing/content_init_args.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace ui {
class Button;
}

namespace mindmap_editor {

class PreviewEditButton : public QWidget {
    Q_OBJECT

public:
    explicit PreviewEditButton(node_editing::ContentInitArgsPtr args, QWidget *parent = nullptr);

    ui::Button *button() const { return button_; }
    // The arguments the editor opens with: the preview's current node and problem.
    node_editing::ContentInitArgsPtr editorArgs() const;

private:
    QCoro::Task<void> edit();

    node_editing::ContentInitArgsPtr args_;
    ui::Button *button_;
};

}  // namespace mindmap_editor
