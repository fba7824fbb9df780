#pragma once

// The logic behind the formula dialog's visual mode: the formula is edited one level at a time.
// A level is an expression, shown in the slot editor (raw LaTeX as text, each template or grid
// of the expression as one formula embed), or a container, shown as a row of slot buttons. The
// author descends by tapping a container's embed and then one of its slots, and climbs back by
// exitLevel or jumpToLevel.
//
// Typing reaches the tree 300 ms after the last change of the slot editor's document (caret
// moves do not count); every navigation, grid operation and the dialog's confirm flush it first
// (syncCurrentLevelBeforeLeave), so the tree is never behind when the level changes.
//
// The levels point into the tree itself: synchronisation rewrites an expression's element list
// in place and keeps the containers it already held (matched by id), so the stack, the slot
// buttons and the tree never diverge.

#include "lib/async/clock.h"
#include "lib/delta/delta.h"
#include "lib/rich_text/controller.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_expression.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace math_input {

using Json = delta::Json;

// An expression (edited in the slot editor) or a container (its slots shown as buttons).
using MathLevel = std::variant<MathExpression *, MathContainerElement *>;

// A document of the slot editor: each non-empty text element as text, each container as one
// formula embed whose payload holds its LaTeX, its tree and its id as template id; a final line
// feed.
delta::Delta expressionToDocument(const MathExpression &expression);
// The reverse: each text insert one text element (line breaks kept, the document's final line
// feed dropped), each formula embed the element elementFromMathData gives; other embeds and all
// attributes are ignored.
MathExpression documentToExpression(const delta::Delta &document);
// The container of the payload's tree, carrying the payload's template id when it has one; a
// text element holding the LaTeX when there is no usable container; null for empty LaTeX.
std::unique_ptr<MathElement> elementFromMathData(const rich_text::MathEmbedData &data);

class MathInputLogic : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds syncDelay{300};

    // `initialVisual`: a stored tree ({"elements": [...]}); an unreadable one leaves the formula
    // empty. The clock times the synchronisation.
    explicit MathInputLogic(const std::optional<Json> &initialVisual = std::nullopt,
                            async::Clock &clock = async::Clock::system(),
                            QObject *parent = nullptr);
    ~MathInputLogic() override;

    MathExpression &rootExpression() { return *root_; }
    const std::vector<MathLevel> &levels() const { return levels_; }
    // One per level: "主公式", a container's display name, a slot's label or "(row, column)".
    const QStringList &levelLabels() const { return labels_; }
    rich_text::Controller &slotController() { return *slotController_; }

    MathLevel activeLevel() const { return levels_.back(); }
    MathExpression *activeExpression() const;
    MathContainerElement *activeTemplate() const;
    // Grows with every updateUI: the views read the state again when it moves.
    int revision() const { return revision_; }

    void updateUI();
    // Writes an expression into the slot editor; starts no synchronisation.
    void loadExpressionToQuill(const MathExpression &expression);
    void enterSlot(MathContainerElement &container, int index);
    void exitLevel();
    void jumpToLevel(int index);
    // A new template or grid at the slot editor's selection; it reaches the tree through the
    // synchronisation like typed text.
    void addTemplateToken(MathTemplateKind kind);
    // A tap on a formula of the slot editor: enters its container, found by template id, else by
    // LaTeX. A formula without a container (plain LaTeX) is text of this level: nothing happens.
    void handleNestedEmbedTap(const formulas::MathEmbedSelection &selection);
    // The tap callback for the slot editor's formula builder; it does nothing once this is gone.
    formulas::MathTap nestedEmbedTap();
    void syncCurrentLevelBeforeLeave();

    void addGridRow(MathGridElement &grid);
    void removeGridRow(MathGridElement &grid);
    void addGridCol(MathGridElement &grid);
    void removeGridCol(MathGridElement &grid);

signals:
    // updateUI ran: the preview, the path and the slot buttons show the state again.
    void changed();
    // After the event that moved the level: the slot editor should take (true) or give up
    // (false) the keyboard focus. The view applies it when its focus differs.
    void slotFocusRequested(bool focus);

private:
    void onSlotControllerChanged();
    void syncQuillToExpression();
    void enterTemplate(MathContainerElement &container);
    void afterLeaving();
    void requestFocusLater(bool focus);
    int levelIndexOf(const MathContainerElement &container) const;

    async::Clock &clock_;
    std::unique_ptr<MathExpression> root_;
    std::vector<MathLevel> levels_;
    QStringList labels_;
    std::unique_ptr<rich_text::Controller> slotController_;
    std::unique_ptr<async::Alarm> pendingSync_;
    // The document last seen or loaded: a change that leaves it equal (a caret move) is no edit.
    delta::Delta lastDocument_;
    int revision_ = 0;
    bool loading_ = false;
    bool ready_ = false;
};

}  // namespace math_input
