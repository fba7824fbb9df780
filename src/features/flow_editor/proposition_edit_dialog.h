#pragma once

// Rewriting one ledger proposition as rich text with formulas, in a dialog that hands back the
// edited document or nothing.

#include "lib/delta/delta.h"
#include "lib/ui/overlays.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionProposition;
}  // namespace protocol

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace flow_editor {

class SolutionFlowDeltaEditor;

// "编辑命题" on the context's window, starting from the proposition's content: the edited
// document on "保存"; none on "取消" or a dismissal. The proposition is never touched.
QCoro::Task<std::optional<delta::Delta>>
showPropositionEditDialog(QWidget *context, const protocol::SolutionProposition &proposition);

namespace detail {

class _PropositionEditDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int fieldWidth = 520;
    static constexpr int fieldHeight = 180;

    // Edits a copy read from the document's JSON: the caller's document stays as it was.
    _PropositionEditDialog(QWidget *window, const QString &title,
                           const delta::Delta &initialDocument);
    ~_PropositionEditDialog() override;

    rich_text::Controller *controller() const { return controller_.get(); }
    SolutionFlowDeltaEditor *field() const { return field_; }
    // What "保存" handed out; none before, and after any other way of closing.
    const std::optional<delta::Delta> &savedDocument() const { return saved_; }

protected:
    void layoutContent() override;
    QWidget *initialFocus() const override;

private:
    std::unique_ptr<rich_text::Controller> controller_;
    SolutionFlowDeltaEditor *field_ = nullptr;
    std::optional<delta::Delta> saved_;
};

}  // namespace detail
}  // namespace flow_editor
