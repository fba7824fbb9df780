#pragma once

// The node's title: one line of rich text (Enter and keypad Enter do nothing), formulas,
// symbols and to-do marks. The controller belongs to the node editor; the section follows it,
// reports focus to the workspace's focus scope while its session is active, and lets the focus
// go once the session is no longer active.

#include "features/node_editor/editor/rich_editor_support.h"
#include "lib/state/state.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace rich_content {
class QuillSpecialCharacterPortalButton;
}

namespace ui {
class IconButton;
}

namespace node_editor {

inline const QString sectionTitlePlaceholder = QStringLiteral("请输入精讲标题");
inline const QString problemTitlePlaceholder = QStringLiteral("请输入题型标题");

class TitleEditorSection : public QWidget {
    Q_OBJECT

public:
    using TodoDialogOpener = node_editor::TodoDialogOpener;

    // The container is the parent's (state::Container::of), read once here.
    TitleEditorSection(rich_text::Controller *controller, const QString &placeholder, bool active,
                       QWidget *parent = nullptr, TodoDialogOpener openTodoDialog = {});
    ~TitleEditorSection() override;

    void setActive(bool active);
    bool isActive() const { return active_; }

    rich_text::Editor *editor() const { return editor_; }
    ui::IconButton *formulaButton() const { return formulaButton_; }
    rich_content::QuillSpecialCharacterPortalButton *symbolButton() const { return symbolButton_; }

    // The workspace scope follows the title's focus while the session is active.
    void syncTitleFocusScope();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkTodoTrigger();
    void openFormula();
    void releaseFocusIfInactive();

    QPointer<rich_text::Controller> controller_;
    bool active_;
    std::shared_ptr<state::Container> container_;
    TodoDialogOpener openTodoDialog_;
    // Keeps the focus scope alive while the title may write it.
    std::unique_ptr<state::Subscription> scopeSubscription_;
    rich_text::Editor *editor_ = nullptr;
    ui::IconButton *formulaButton_ = nullptr;
    rich_content::QuillSpecialCharacterPortalButton *symbolButton_ = nullptr;
    bool todoCheckQueued_ = false;
};

}  // namespace node_editor
