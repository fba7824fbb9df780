#include "lib/rich_text/editor/editor.h"

#include "lib/rich_text/editor/document_mirror.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace rich_text {

class Editor::TextEdit : public QTextEdit {};

struct Editor::Impl {
    QTextEdit *edit = nullptr;
    DocumentMirror *mirror = nullptr;
};

Editor::Editor(Controller *controller, EditorConfig config, QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , config_(std::move(config))
    , d(std::make_unique<Impl>()) {
    d->edit = new QTextEdit(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->edit);
    d->mirror = new DocumentMirror(d->edit, &config_, controller_);
    d->mirror->reset(controller_->document());
    connect(controller_, &Controller::documentChanged, this,
            [this](const delta::Delta &change) { d->mirror->apply(change); });
}

Editor::~Editor() = default;

QTextEdit *Editor::textEdit() const {
    return d->edit;
}
const DocumentMirror &Editor::mirror() const {
    return *d->mirror;
}
void Editor::copy() {}
void Editor::cut() {}
QCoro::Task<void> Editor::paste() {
    co_return;
}
void Editor::selectAll() {}
bool Editor::trigger(const Intent &) {
    return false;
}
int Editor::search(const QString &) {
    return 0;
}
void Editor::searchNext() {}
void Editor::searchPrevious() {}
void Editor::clearSearch() {}
int Editor::searchMatchCount() const {
    return 0;
}
int Editor::searchCurrentIndex() const {
    return -1;
}

void installActions(QWidget *, Actions) {}

namespace {
EditorCopy &lastCopyStore() {
    static EditorCopy copy;
    return copy;
}
}  // namespace

const EditorCopy &lastEditorCopy() {
    return lastCopyStore();
}
void setLastEditorCopy(EditorCopy copy) {
    lastCopyStore() = std::move(copy);
}

}  // namespace rich_text
