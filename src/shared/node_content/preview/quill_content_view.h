#pragma once

// A Delta document shown read-only, from its stored JSON text (a list of operations or an
// object with "ops"); text that cannot be read shows nothing.

#include <QString>
#include <QWidget>

#include <memory>

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace node_content {

class QuillContentView : public QWidget {
    Q_OBJECT

public:
    explicit QuillContentView(const QString &deltaJson, QWidget *parent = nullptr);
    ~QuillContentView() override;

    // None when the text could not be read.
    rich_text::Editor *editor() const { return editor_; }

private:
    std::unique_ptr<rich_text::Controller> controller_;
    rich_text::Editor *editor_ = nullptr;
};

}  // namespace node_content
