#pragma once

// The save's two dialogs, "存在未修复提示" and "无法保存": the prompt's title, its intro, then
// one wrapped bullet line per message, scrolling within 60 % of the window's height. A flow
// with thousands of messages makes only the lines in and near view.

namespace node_editing {
struct SaveDialogPrompt;
}  // namespace node_editing

namespace ui {
class Dialog;
}  // namespace ui

class QWidget;

namespace flow_editor {

// The dialog over the window, its actions left to the caller.
ui::Dialog *saveDialog(QWidget *window, const node_editing::SaveDialogPrompt &prompt);

}  // namespace flow_editor
