#pragma once

// The formula dialog: a new formula into an editor, or an existing one changed. The visual mode
// builds the formula from templates level by level (MathInputLogic); the custom mode takes
// LaTeX as typed. Only the mode in force at confirmation decides what is written.

#include "lib/state/state.h"
#include "lib/ui/overlays.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_expression.h"
#include "shared/math_input/math_input_dialog_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace ui {
class Button;
}

namespace rich_text {
class Controller;
}

namespace math_input {

class MathFormulaPreview;
class MathInputLogic;

using MathSubmitted = std::function<void(const rich_text::MathEmbedData &)>;

struct MathInputDialogOptions {
    std::optional<QString> initialLatex;
    std::optional<double> initialFontSize;
    std::optional<delta::Json> initialVisual;
    // None: the confirmed formula goes into the controller at its selection.
    MathSubmitted onSubmitted;
};

class MathInputDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int minBodyWidth = 360;
    static constexpr int maxBodyWidth = 900;
    // max(360, min(0.92 × window, 900)).
    static int bodyWidth(int windowWidth);

    MathInputDialog(QWidget *window, std::shared_ptr<state::Container> container,
                    rich_text::Controller *controller, MathInputDialogOptions options);
    ~MathInputDialog() override;

    MathInputLogic &logic() { return *logic_; }
    MathInputControllers &controllers() { return controllers_; }
    MathInputDialogController &stateController();
    const MathInputDialogUiState &uiState() const;
    QString currentLatex() const;
    ui::Button *confirmButton() const { return confirm_; }

    // Writes the formula and closes, as the confirm button does.
    void confirm();

protected:
    void layoutContent() override;
    QWidget *initialFocus() const override;

private:
    void refresh();
    void writeResult();
    void rebuildVisualRows();
    QWidget *buildVisualArea();
    QWidget *buildCustomArea();
    QWidget *buildFontSizeRow();

    std::shared_ptr<state::Container> container_;
    QPointer<rich_text::Controller> controller_;  // the editor may close first
    MathInputDialogOptions options_;
    MathInputDialogInitKey init_;
    state::Subscription subscription_;
    MathInputControllers controllers_;
    std::unique_ptr<MathInputLogic> logic_;

    QWidget *scroll_ = nullptr;
    ui::Button *visualButton_ = nullptr;
    ui::Button *customButton_ = nullptr;
    MathFormulaPreview *preview_ = nullptr;
    QWidget *visualArea_ = nullptr;
    QWidget *customArea_ = nullptr;
    ui::Button *backButton_ = nullptr;
    ui::Button *clearButton_ = nullptr;
    QWidget *pathRow_ = nullptr;
    QWidget *slotPanel_ = nullptr;
    QWidget *slotRow_ = nullptr;
    QWidget *gridButtons_ = nullptr;
    QWidget *levelEditor_ = nullptr;
    QWidget *slotEditor_ = nullptr;
    QPlainTextEdit *latexField_ = nullptr;
    QWidget *templateLibrary_ = nullptr;
    ui::Button *fontSizeButton_ = nullptr;
    QWidget *sliderRow_ = nullptr;
    QSlider *slider_ = nullptr;
    ui::Button *confirm_ = nullptr;
    int shownRevision_ = -1;
};

// Opens the dialog on the context's window; done when it closes.
QCoro::Task<void> showMathInputDialog(QWidget *context, rich_text::Controller *controller,
                                      MathInputDialogOptions options = {});
// Opens the dialog on a formula found in the editor; the result replaces it, keeping its
// template id.
QCoro::Task<void> editMathEmbedDialog(QWidget *context, rich_text::Controller *controller,
                                      formulas::MathEmbedSelection selection);

// The formula builder of editable editors: a tap opens that formula in the dialog, and the
// result replaces it.
std::shared_ptr<const formulas::MathEmbedBuilder> editableMathEmbedBuilder();

// "插入公式": edits the formula at the selection, else opens the dialog for a new one.
class MathToolbarButton : public QWidget {
    Q_OBJECT

public:
    explicit MathToolbarButton(rich_text::Controller *controller, QWidget *parent = nullptr);
    ui::Button *button() const { return button_; }

private:
    QPointer<rich_text::Controller> controller_;  // the editor may close first
    ui::Button *button_;
};

// The template library's groups, in the order shown.
struct VisualTemplateGroup {
    QString title;
    std::vector<MathTemplateKind> kinds;
};
const std::vector<VisualTemplateGroup> &visualTemplateGroups();

}  // namespace math_input
