/*
 * Parses the Delta text once, in the constructor, and lays a preview editor over a controller that
 * the widget owns. When parsing fails both stay null and the layout stays empty.
 */
#include "shared/node_content/preview/quill_content_view.h"

#include "lib/delta/delta.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "shared/node_content/preview/preview_node_page.h"

#include <QVBoxLayout>

namespace node_content {

QuillContentView::QuillContentView(const QString &deltaJson, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::optional<delta::Delta> document =
        delta::Delta::tryFromJsonText(deltaJson.toStdString());
    if (!document)
        return;
    controller_ = std::make_unique<rich_text::Controller>(*document);
    editor_ = makePreviewEditor(controller_.get(), {}, this);
    layout->addWidget(editor_);
}

// QWidget deletes its children after this class's members are gone, which would free the
// controller while the editor still points to it. Deleting a null editor does nothing.
QuillContentView::~QuillContentView() {
    // The editor goes before the controller it shows.
    delete editor_;
}

}  // namespace node_content
