#pragma once

// The formula dialog's own state (mode, size, slider) and the pure decisions around it: the
// initial state from what the dialog was opened with, the LaTeX in force for a mode, and the
// formula a confirmation writes.

#include "lib/delta/delta.h"
#include "lib/rich_text/math_payload.h"
#include "lib/state/state.h"

#include <QString>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>

namespace math_input {

struct MathExpression;

enum class MathInputMode { visual, custom };

// What a dialog was opened with. Made once per dialog and compared by identity: two dialogs
// opened on the same formula still get a state each.
struct MathInputDialogInit {
    std::optional<QString> latex;
    std::optional<double> fontSize;
    std::optional<delta::Json> visual;

    // An existing formula: the title says "编辑数学公式" and the confirm button "更新".
    bool isEdit() const;
};
using MathInputDialogInitKey = std::shared_ptr<const MathInputDialogInit>;

struct MathInputDialogUiState {
    MathInputMode mode = MathInputMode::visual;
    double fontSize = 18;
    // The size was given or chosen, and is written into the formula.
    bool hasCustomFontSize = false;
    bool showFontSizeSlider = false;

    struct Changes {
        std::optional<MathInputMode> mode;
        std::optional<double> fontSize;
        std::optional<bool> hasCustomFontSize;
        std::optional<bool> showFontSizeSlider;
    };
    MathInputDialogUiState copyWith(const Changes &changes) const;

    bool operator==(const MathInputDialogUiState &) const = default;
};

class MathInputDialogController : public state::Notifier<MathInputDialogUiState> {
public:
    static constexpr double defaultFontSize = 18;

    explicit MathInputDialogController(MathInputDialogInitKey init);

    static MathInputDialogUiState initialState(const MathInputDialogInit &init);

    void setMode(MathInputMode mode);
    void setFontSize(double size);
    void toggleFontSizeSlider();

protected:
    MathInputDialogUiState build(state::Ref &ref) override;

private:
    MathInputDialogInitKey init_;
};

// One state per open dialog, gone when no view watches it.
inline const auto mathInputDialogControllerProvider =
    state::notifierFamily<MathInputDialogInitKey, MathInputDialogController>(
        "mathInputDialogControllerProvider",
        [](const MathInputDialogInitKey &init) {
            return std::make_shared<MathInputDialogController>(init);
        },
        state::Lifetime::autoDispose);

// The text of the custom mode's LaTeX field; lives as long as its dialog.
struct MathInputControllers {
    MathInputControllers();
    QTextDocument latex;
};

using MathExpressionToLatex = std::function<QString(const MathExpression &)>;

// The LaTeX in force: the tree's in the visual mode, the field's text unchanged in the custom
// mode.
QString generateLatexForMode(MathInputMode mode, const MathInputControllers &controllers,
                             const MathExpression &expression,
                             const MathExpressionToLatex &toLatex);

// The slider runs 0..1 over the sizes 12..48; a size outside stays as it is until moved.
inline constexpr double minFontSize = 12;
inline constexpr double maxFontSize = 48;
double sliderPositionForFontSize(double fontSize);
double fontSizeForSliderPosition(double position);

// The formula a confirmation writes, without a template id: the size only when custom, the
// tree only in the visual mode.
rich_text::MathEmbedData confirmedMathData(const MathInputDialogUiState &state,
                                           const QString &latex, const MathExpression &root);

}  // namespace math_input
