#pragma once

// Formulas in an editor: inserting, replacing and finding them through the controller, and the
// builders that draw them. Every formula written gets a template id; formulas are found by it
// (or by their LaTeX when none is asked for).

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "lib/rich_text/math_payload.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace formulas {

using rich_text::Json;

// A formula found in an editor, with its offset in the document.
struct MathEmbedSelection {
    qsizetype offset = 0;
    QString latex;
    std::optional<double> fontSize;
    std::optional<Json> visual;
    std::optional<QString> templateId;
};

// Inserts a new formula over the selection (either direction), the caret after it; without a
// selection, before the document's final line feed.
void insertMathToEditor(rich_text::Controller &controller, const QString &latex,
                        std::optional<Json> visual, std::optional<double> fontSize = {},
                        std::optional<QString> templateId = {});
// Replaces the formula at `offset`, the caret after it.
void replaceMathInEditor(rich_text::Controller &controller, qsizetype offset, const QString &latex,
                         std::optional<double> fontSize, std::optional<Json> visual,
                         std::optional<QString> templateId);
// The formula at the selection's base (a caret just before it finds it, one just after not).
std::optional<MathEmbedSelection> findSelectedMathEmbed(const rich_text::Controller &controller);
// The offset of the formula with this template id (or, without one, this LaTeX): the one at
// `hint`, else the nearest to it, the earlier on a tie.
std::optional<qsizetype> findMathEmbedOffset(const rich_text::Controller &controller,
                                             const QString &latex, qsizetype hint,
                                             const std::optional<QString> &templateId = {});

// What a tap on a formula runs: the view's widget, the controller and the formula found.
using MathTap = std::function<QCoro::Task<void>(QWidget *context, rich_text::Controller *controller,
                                                MathEmbedSelection selection)>;

// Draws "math" embeds with the formula layout; a tap callback makes them tappable in editable
// editors.
class MathEmbedBuilder : public rich_text::EmbedBuilder {
public:
    explicit MathEmbedBuilder(MathTap onTap = {});
    std::string key() const override { return "math"; }
    // A formula's marker; anything else the object replacement character.
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    const MathTap &onTap() const { return onTap_; }

private:
    MathTap onTap_;
};

// The builder of embeds no other builder claims: "[embed]" in the muted colour.
class MathUnknownEmbedBuilder : public rich_text::EmbedBuilder {
public:
    static constexpr const char *builderKey = "_unknown_math_embed";
    std::string key() const override { return builderKey; }
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;
};

// The list itself when a builder has the key "math", else a formula builder without a tap in
// front of it.
rich_text::EmbedBuilders ensureMathEmbedBuilder(rich_text::EmbedBuilders builders);

// Whether a formula is a template's placeholder: an empty slot ("\;"), a phantom or a square.
bool isPlaceholderFormula(const QString &latex);

}  // namespace formulas
