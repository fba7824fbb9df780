#pragma once

// The AI draft dialog: the author's intent in free text, sent to the draft generator, whose
// draft is merged into the open map for review. The request, the merge and every outcome
// message belong to the generation controller; the dialog shows its progress and outcome and
// closes once a draft was merged.

#include "features/mindmap_editor/widgets/fixed_width_dialog.h"

#include <QCoro/QCoroTask>

#include <memory>

class QLabel;

namespace state {
class Consumer;
}

namespace ui {
class Button;
class TextArea;
}  // namespace ui

namespace mindmap_editor {

class AiGenerationDialog : public FixedWidthDialog {
    Q_OBJECT

public:
    static constexpr int bodyWidth = 680;

    explicit AiGenerationDialog(QWidget *window);
    ~AiGenerationDialog() override;

    ui::TextArea *field() const { return field_; }
    ui::Button *cancelButton() const { return cancel_; }
    ui::Button *retryButton() const { return retry_; }
    ui::Button *generateButton() const { return generate_; }
    // The spinner's row, shown while a request runs.
    QWidget *progressRow() const { return progress_; }
    // The controller's message; hidden when it has none.
    QLabel *messageLabel() const { return message_; }

private:
    void refresh();
    QCoro::Task<> generate();
    QCoro::Task<> retry();

    ui::TextArea *field_;
    QWidget *progress_;
    QLabel *message_;
    ui::Button *cancel_;
    ui::Button *retry_;
    ui::Button *generate_;
    std::unique_ptr<state::Consumer> consumer_;
};

// Shows the dialog through the application's dialogs; done when it closes.
QCoro::Task<> showAiGenerationDialog(QWidget *context);

}  // namespace mindmap_editor
